# The card refuses the third block: the update ends with "Update Failed" and
# sends nothing more (no further block, no switch back). The card stays in
# its bootloader with its old firmware, and is listed so.
image=$(newest_image 1)
cards card card1 type=1 version=1.1.0 serial=1004 revision=3 >/dev/null
cards fault card1 block skip=2 times=1 error=31 >/dev/null
e2e_start_updater
expect_window rows=1 selected=0 mode=Application button=enabled

log_mark press
watch_begin update
press_update
watch_end
expect_stages "Switching Card to Bootloader" "Start Firmware Update" "Loading Firmware" "Update Failed"
expect_locked_while_running "Update Failed"

expect_received card1 "switch 2
$(image_requests "$image" | head -n 3)"
expect_flow card1 press "opened init identity switch2 free closed
opened init identity free closed
opened init identity policy start block block block-refused free closed
opened init identity free closed"
expect_released card1
expect_window rows=1 selected=0 'row0=MorvA7 (1004)' mode=Bootloader current=v1.1.0 status="Update Failed" \
    list=enabled button=enabled
