# --file with an image for another card type: refused before the card is
# sent anything (it is only asked who it is, over the update's connection),
# with the window's words and exit code 1. A file that cannot be read is
# exit code 4, with the reason: not there, a folder, a device, too large.
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
cp "$(newest_image 4)" "$E2E_TMP/files/b9.mvpk"
log_mark file
e2e_cli other-type update --file "$(windows_path "$E2E_TMP/files/b9.mvpk")"
expect_cli other-type 1
expect_output other-type out "MorvA7 (1001): Error Invalid Firmware for Card

MorvA7 (1001): Error Invalid Firmware for Card: the image is not for this card's type; nothing was sent"
! grep -qE "^[0-9]+ card1 control (start|block|switch) " "$E2E_OUT/cards.log" || fail "the card was sent a request"
expect_flow card1 file "opened init identity free closed
opened init identity free closed"
expect_card card1 mode=1 version=0x0110 restarts=0

e2e_cli missing update --file "$(windows_path "$E2E_TMP/files/none.mvpk")"
expect_cli missing 4
expect_output missing err "mvupdate: cannot read the firmware file '$(windows_path "$E2E_TMP/files/none.mvpk")': there is no such file"

note "a folder, a device and a file one byte too large, each refused with its reason"
mkdir "$E2E_TMP/files/folder.mvpk"
head -c 65537 /dev/zero >"$E2E_TMP/files/large.mvpk"
for case in "folder.mvpk:it is a folder, not a file" \
    "large.mvpk:it is larger than 65536 bytes, the most a firmware image can be"; do
    file=$(windows_path "$E2E_TMP/files/${case%%:*}")
    e2e_cli refused update --file "$file"
    expect_cli refused 4
    expect_output refused err "mvupdate: cannot read the firmware file '$file': ${case#*:}"
done
e2e_cli device update --file NUL
expect_cli device 4
expect_output device err "mvupdate: cannot read the firmware file 'NUL': it is not a regular file (a pipe or a device)"
expect_released card1
