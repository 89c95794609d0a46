# Two cards that report the same serial number (and, as the card server
# makes them, the same unique id): `--card 417` cannot say which one is
# meant, so mvupdate names both with their device paths, says to name one
# by its path, and updates neither (exit 2). `--card PATH` of the second
# then updates that one alone; the first hears nothing but the identity
# requests of the listings.
image=$(newest_image 1)
cards card card1 type=1 version=1.1.0 serial=417 revision=3 >/dev/null
cards card card2 type=1 version=1.1.0 serial=417 revision=3 >/dev/null
folder=$(windows_path "$E2E_TMP/cards")

e2e_cli list list --json
expect_cli list 0
path1=$(json_query list 'd["cards"][0]["path"]')
path2=$(json_query list 'd["cards"][1]["path"]')
[[ $path1 == "$folder\\usb#vid_0483&pid_a2a1#card1#"* && $path2 == "$folder\\usb#vid_0483&pid_a2a1#card2#"* ]] ||
    fail "list --json gives other paths: $path1 $path2"
[[ $(json_query list '[(c["serial"], c["uniqueId"]) for c in d["cards"]]') == \
    "[(417, '000000000000000000000000'), (417, '000000000000000000000000')]" ]] ||
    fail "list --json: $(cat "$E2E_OUT/list.out")"

e2e_cli serial update --card 417
expect_cli serial 2
expect_output serial out ""
expect_output serial err "mvupdate: 2 cards plugged in have the serial number '417':
  MorvA7 (417) at $path1, unique id 000000000000000000000000
  MorvA7 (417) at $path2, unique id 000000000000000000000000
Name one by its device path instead: --card PATH."
for card in card1 card2; do
    ! grep -qE "^[0-9]+ $card control (start|block|switch) " "$E2E_OUT/cards.log" || fail "$card was sent a request"
done

note "the second card, by its path"
e2e_cli path update --card "$path2"
expect_cli path 0
expect_output path out "MorvA7 (417): Switching Card to Bootloader
MorvA7 (417): Start Firmware Update
MorvA7 (417): Loading Firmware
MorvA7 (417): Switching Card to Application
MorvA7 (417): Firmware Update Successful

MorvA7 (417): Firmware Update Successful ($(image_version_text "$image"))"
! grep -qE "^[0-9]+ card1 control (start|block|switch) " "$E2E_OUT/cards.log" || fail "card1 was sent a request"
expect_received card2 "switch 2
$(image_requests "$image")
switch 1"
expect_card card1 mode=1 version=0x0110
expect_card card2 mode=1 version=0x0121
expect_released card1 card2
