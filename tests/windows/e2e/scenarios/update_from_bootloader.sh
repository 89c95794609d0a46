# A card that already runs its bootloader gets no switch request: once it
# has said who it is, the first request is the start, and "Start Firmware
# Update" is the first stage shown.
image=$(newest_image 1)
new=$(image_version_text "$image")
cards card card1 type=1 version=1.1.0 serial=1002 revision=2 mode=2 >/dev/null
e2e_start_updater
expect_window rows=1 selected=0 'row0=MorvA7 (1002)' mode=Bootloader revision=2 current=v1.1.0 available="$new" \
    button=enabled

log_mark press
watch_begin update
press_update
watch_end
expect_stages "Start Firmware Update" "Loading Firmware" "Switching Card to Application" "Firmware Update Successful"
expect_locked_while_running "Firmware Update Successful"

expect_received card1 "$(image_requests "$image")
switch 1"
expect_flow card1 press "opened init identity policy start $(blocks_of "$image") switch1 free closed
opened init identity free closed
opened init identity free closed"
expect_released card1
expect_window rows=1 selected=0 mode=Application current="$new" status="Firmware Update Successful" button=enabled
