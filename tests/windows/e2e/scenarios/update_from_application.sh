# A type-1 card in its application with firmware 1.1.0, chosen in the list
# below another card. Pressing the button installs the newest built-in image
# for its type: the status line shows every stage, the mode reads
# "Bootloader" once the card runs its bootloader, and the card receives
# exactly that image's start payload and blocks. A card plugged in meanwhile
# waits for the end of the update. Afterwards all are listed again, the
# updated card selected, running the new version.
image=$(newest_image 1)
new=$(image_version_text "$image")
cards card other type=4 version=1.1.0 serial=417 revision=5 >/dev/null
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
e2e_start_updater
expect_window rows=2 selected=0 'row0=MorvB9 (417)' 'row1=MorvA7 (1001)'
select_row 1
expect_window selected=1 'card=MorvA7 (1001)' mode=Application revision=3 current=v1.1.0 available="$new" status= \
    list=enabled button=enabled hidden=0
expect_available_colour green

log_mark press
watch_begin update
press_update
wait_for_stage "Loading Firmware"
cards card late type=6 version=1.1.0 serial=606 >/dev/null
notify_device_change
watch_end
expect_stages "Switching Card to Bootloader" "Start Firmware Update" "Loading Firmware" \
    "Switching Card to Application" "Firmware Update Successful"
grep -q 'status "Start Firmware Update" mode "Bootloader"' "$E2E_WATCH" ||
    fail "the mode did not read Bootloader once the update started"
expect_locked_while_running "Firmware Update Successful"

expect_received card1 "switch 2
$(image_requests "$image")
switch 1"
# The worker's open (the card is asked who it is), the switch, one poll once
# the card is back in its bootloader, the reopen (asked again before the
# start), the image, the switch back, one poll, and the final rescan.
expect_flow card1 press "opened init identity switch2 free closed
opened init identity free closed
opened init identity policy start $(blocks_of "$image") switch1 free closed
opened init identity free closed
opened init identity free closed"
# The other cards were asked only by the rescan that ends the update.
expect_flow other press "opened init identity free closed"
expect_flow late "" "opened init identity free closed"
expect_released card1 other late

expect_window rows=3 selected=1 'row0=MorvB9 (417)' 'row1=MorvA7 (1001)' 'row2=MorvH (606)' mode=Application \
    revision=3 current="$new" available="$new" status="Firmware Update Successful" list=enabled button=enabled
expect_available_colour black
