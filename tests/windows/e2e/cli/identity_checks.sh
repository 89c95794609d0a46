# The engine's identity checks hold for mvupdate as for the window, each card
# on its own: a card that takes every block but comes back running its old
# firmware is "Update Failed" as soon as it answers; a card replaced at its
# path by another one during the bootloader wait is never sent anything and
# ends in "Timeout while Waiting for Card"; a third card beside them is
# updated. Exit code 1.
image=$(newest_image 1)
cards card card1 type=1 version=1.1.0 serial=1005 revision=3 keeps-old-firmware >/dev/null
cards card card2 type=1 version=1.1.0 serial=1001 revision=3 returns-as-serial=999 >/dev/null
cards card card3 type=1 version=1.1.0 serial=1007 revision=3 >/dev/null

e2e_cli all update --all --json
expect_cli all 1
[[ $(json_query all '[(c["serial"], c["result"]) for c in d["cards"]]') == \
    "[(1005, 'failed'), (1001, 'timedOut'), (1007, 'updated')]" ]] || fail "JSON: $(cat "$E2E_OUT/all.out")"
expect_received card1 "switch 2
$(image_requests "$image")
switch 1"
expect_card card1 mode=1 version=0x0110
expect_received card2 "switch 2"
expect_card card2 blocks=0 mode=2
expect_card card3 mode=1 version=0x0121
expect_released card1 card2 card3
