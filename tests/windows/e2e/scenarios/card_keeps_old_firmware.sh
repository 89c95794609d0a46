# A card takes every block, but comes back in its application still running
# the firmware it had. The update does not call that a success: at the
# card's first answer from its application the status reads "Update Failed",
# and the list shows the card with its old version, the built-in one still
# newer.
image=$(newest_image 1)
new=$(image_version_text "$image")
cards card card1 type=1 version=1.1.0 serial=1005 revision=3 keeps-old-firmware >/dev/null
e2e_start_updater
expect_window rows=1 selected=0 'row0=MorvA7 (1005)' mode=Application current=v1.1.0 available="$new" \
    button=enabled

log_mark press
watch_begin update
press_update
watch_end
expect_stages "Switching Card to Bootloader" "Start Firmware Update" "Loading Firmware" \
    "Switching Card to Application" "Update Failed"
expect_locked_while_running "Update Failed"
waited=$(ms_between "Switching Card to Application" "Update Failed")
((waited < 5000)) || fail "the update waited $waited ms, as if for a card that did not answer"

expect_received card1 "switch 2
$(image_requests "$image")
switch 1"
expect_card card1 mode=1 version=0x0110
expect_released card1
expect_window rows=1 selected=0 'row0=MorvA7 (1005)' mode=Application current=v1.1.0 available="$new" \
    status="Update Failed" list=enabled button=enabled
expect_available_colour green
