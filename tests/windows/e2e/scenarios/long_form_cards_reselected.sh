# Two MorvA7 cards that answer in the 36-byte form, which carries no serial
# number: both are listed as "MorvA7 (0)", and only the 24 characters of
# their answers tell them apart. The second one is chosen and updated; the
# first is sent nothing. Afterwards the window selects the card it updated
# again, showing its new version, and not the first row, whose card still
# runs the old one, under "Firmware Update Successful".
image=$(newest_image 1)
new=$(image_version_text "$image")
cards card cardA type=1 version=1.1.0 length=36 unique-text=MORVA7-LONGFORM-CARD-AAA >/dev/null
cards card cardB type=1 version=1.1.0 length=36 unique-text=MORVA7-LONGFORM-CARD-BBB >/dev/null
e2e_start_updater
expect_window rows=2 selected=0 'row0=MorvA7 (0)' 'row1=MorvA7 (0)' current=v1.1.0 available="$new"
select_row 1
expect_window selected=1 mode=Application revision=0 current=v1.1.0 available="$new" button=enabled

log_mark press
watch_begin update
press_update
watch_end
expect_stages "Switching Card to Bootloader" "Start Firmware Update" "Loading Firmware" \
    "Switching Card to Application" "Firmware Update Successful"
expect_locked_while_running "Firmware Update Successful"

expect_received cardB "switch 2
$(image_requests "$image")
switch 1"
expect_card cardA mode=1 version=0x0110 restarts=0 start=- blocks=0
expect_card cardB mode=1 "version=$(printf '0x%04x' "$(od -An -tu2 --endian=little -j10 -N2 "$image")")"
expect_released cardA cardB

expect_window rows=2 selected=1 'row0=MorvA7 (0)' 'row1=MorvA7 (0)' mode=Application current="$new" \
    available="$new" status="Firmware Update Successful" list=enabled button=enabled
