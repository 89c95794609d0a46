# Two cards, one in its application and one in its bootloader, and a USB
# device that is no card: `list` names the two cards, one line each, with
# the newest built-in firmware for each type and the card's unique id;
# `list --json` says the same as one document. Asking costs each card one identity request, nothing more.
a7=$(image_version_text "$(newest_image 1)")
h=$(image_version_text "$(newest_image 6)")
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
cards card card2 type=6 version=1.1.0 serial=606 revision=2 mode=2 >/dev/null
cards device mouse vid=0x046d pid=0xc077 >/dev/null

e2e_cli list list
expect_cli list 0
# Each line ends in the card's unique id, from column 90 (the card server's
# cards have 12 zero bytes for theirs).
id="id 000000000000000000000000"
expect_output list out "$(printf '%-89s %s' "MorvA7 (1001)           Application  rev 3    firmware v1.1.0    built-in $a7 (newer)" "$id")
$(printf '%-89s %s' "MorvH (606)             Bootloader   rev 2    firmware v1.1.0    built-in $h (same)" "$id")"
expect_output list err ""

e2e_cli list-json list --json
expect_cli list-json 0
[[ $(json_query list-json 'len(d["cards"])') == 2 ]] || fail "list --json does not give two cards"
[[ $(json_query list-json '[c["name"] for c in d["cards"]]') == "['MorvA7 (1001)', 'MorvH (606)']" ]] ||
    fail "list --json names other cards"
[[ $(json_query list-json 'd["cards"][0]["builtIn"], d["cards"][0]["builtInIsNewer"], d["cards"][1]["mode"]') == \
    "('$a7', True, 'Bootloader')" ]] || fail "list --json: $(cat "$E2E_OUT/list-json.out")"
[[ $(json_query list-json 'd["cards"][0]["path"]') == "$(windows_path "$E2E_TMP/cards")\\usb#vid_0483&pid_a2a1#card1#"* ]] ||
    fail "list --json gives no device path"

expect_flow card1 "" "opened init identity free closed
opened init identity free closed"
expect_released card1 card2
