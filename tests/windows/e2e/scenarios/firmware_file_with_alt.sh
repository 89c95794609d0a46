# A card type without a built-in image (type 2): the button is disabled and
# enabled only while Alt is held. Alt+click opens the file dialog; cancelled,
# it leaves the button disabled again (Alt was released while the dialog had
# the keyboard). The file typed there is installed, and its folder is
# remembered in the registry.
# A second Alt+click opens the dialog in that folder; a file of 65,537 bytes
# chosen there gives "Error Invalid Firmware for Card" and the card receives
# nothing at all.
files=$E2E_TMP/files
head -c 3000 /dev/urandom >"$files/firmware.bin"
"$E2E_MVPK" pack --card-type 2 --version 1.3.0 "$files/firmware.bin" "$files/t2.mvpk" >/dev/null ||
    fail "mvpk could not pack the firmware file"
{ cat "$files/t2.mvpk"; head -c $((65537 - $(stat -c %s "$files/t2.mvpk"))) /dev/zero; } >"$files/big.mvpk"
[[ $(stat -c %s "$files/big.mvpk") == 65537 ]] || fail "the oversized file is not 65,537 bytes"

cards card card2 type=2 version=1.0.0 serial=2002 revision=1 >/dev/null
e2e_start_updater
expect_window rows=1 selected=0 'row0=Morvane T2 / T4 / T6 (2002)' mode=Application revision=1 current=v1.0.0 \
    'available=(none)' button=disabled
expect_available_colour black

note "Alt held: the button is enabled; released: disabled again"
alt_down
expect_window button=enabled
alt_up
expect_window button=disabled

note "Alt+click, then the dialog cancelled: nothing happens, the button is disabled again"
log_mark cancelled
alt_click_for_dialog
xdotool key Escape
sleep 0.5
[[ $(window_tool dialogs) == "dialogs 0" ]] || fail "the file dialog is still open after Escape"
expect_window button=disabled status=
[[ -z $(request_flow card2 cancelled) ]] || fail "the card was asked something after a cancelled dialog"

note "Alt+click: the file dialog; the file typed there is installed"
alt_click_for_dialog
type_file_name "$(windows_path "$files/t2.mvpk")"
screenshot dialog
watch_begin file
xdotool key Return
watch_end
expect_stages "Switching Card to Bootloader" "Start Firmware Update" "Loading Firmware" \
    "Switching Card to Application" "Firmware Update Successful"
expect_received card2 "switch 2
$(image_requests "$files/t2.mvpk")
switch 1"
expect_released card2
expect_window rows=1 selected=0 current=v1.3.0 'available=(none)' status="Firmware Update Successful" button=disabled

remembered=$("$WINE" reg query 'HKCU\SOFTWARE\Korbinet\FwUpdater' /v LastFirmwarePath 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *LastFirmwarePath *REG_SZ *//p')
[[ $remembered == "$(windows_path "$files")\\" ]] ||
    fail "LastFirmwarePath is \"$remembered\", not the file's folder with its separator"

note "the dialog starts in that folder: the name alone is enough; 65,537 bytes are refused"
log_mark oversized
alt_click_for_dialog
type_file_name big.mvpk
watch_begin oversized
xdotool key Return
watch_end
expect_stages "Error Invalid Firmware for Card"
[[ -z $(request_flow card2 oversized) ]] || fail "the card was asked something after the oversized file: $(request_flow card2 oversized)"
expect_card card2 mode=1 version=0x0130
# Alt was released while the dialog had the keyboard: the button follows it.
expect_window rows=1 selected=0 current=v1.3.0 status="Error Invalid Firmware for Card" button=disabled
