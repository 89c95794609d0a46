# The window closed with its close button while the blocks are being sent:
# the process ends at once with exit code 0, without a crash, its handles
# closed; the card is left in its bootloader, part of the image received.
cards card card1 type=1 version=1.1.0 serial=1005 revision=3 >/dev/null
# Blocks slow enough that the close (finding the close box takes a Wine
# program's start, most of a second) lands while they are being sent.
cards latency block=600 >/dev/null
e2e_start_updater
watch_begin update
press_update
wait_for_stage "Loading Firmware"
click_close_button
e2e_updater_ended
kill "$E2E_WATCH_PID" 2>/dev/null || true

sleep 0.2  # the server sees the closes within 10 ms
expect_card card1 present=1 mode=2 version=0x0110 files-open=0
blocks=$(cards state card1 | sed -n 's/.* blocks=\([0-9]*\) .*/\1/p')
((blocks < $(image_requests "$(newest_image 1)" | grep -c '^block '))) ||
    fail "all $blocks blocks were sent although the window was closed while they were being sent"
