# A card that restarts for its bootloader and never comes back: after a
# little more than 5 seconds of polling the update gives up with "Timeout
# while Waiting for Card". The list is rebuilt without the card: nothing is
# selected, the value fields keep their texts and the button stays disabled
# until a later rescan lists a card again.
cards card card1 type=1 version=1.1.0 serial=1003 revision=3 never-returns >/dev/null
e2e_start_updater
expect_window rows=1 selected=0 mode=Application button=enabled

log_mark press
watch_begin update
press_update
watch_end
expect_timeout_after "Switching Card to Bootloader"
# The polls find no device file: the card sees nothing after the switch.
expect_flow card1 press "opened init identity switch2 free closed"
expect_received card1 "switch 2"
expect_released card1
expect_window rows=0 selected=-1 mode=Application revision=3 current=v1.1.0 status="Timeout while Waiting for Card" \
    list=enabled button=disabled

note "plugged in again, the card is there in its bootloader and listed"
cards plug card1 >/dev/null
notify_device_change
expect_window rows=1 selected=0 'row0=MorvA7 (1003)' mode=Bootloader current=v1.1.0 button=enabled
