# Three cards updated at once with --all, one of them refusing its third
# block: that card fails, says which block the card refused, that it may be
# in its bootloader and how to resume;
# the other two are updated all the same, each in about the time of one, and
# mvupdate exits with 1. The resume command it printed then finishes the job,
# and the update history holds a record of each of the four updates.
a7=$(newest_image 1)
b9=$(newest_image 4)
blocks=$(image_requests "$a7" | grep -c '^block ')
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
cards card card2 type=1 version=1.1.0 serial=1002 revision=3 >/dev/null
cards card card3 type=4 version=1.0.0 serial=417 revision=5 >/dev/null
cards fault card2 block skip=2 times=1 error=31 >/dev/null

e2e_cli all update --all
expect_cli all 1
summary=$(sed -n '/^$/,$p' "$E2E_OUT/all.out" | sed 1d)
path=$(sed -n 's/.*Resume with: mvupdate update --card "\([^"]*\)".*/\1/p' <<<"$summary")
expect_output all err ""
[[ $summary == "MorvA7 (1001): Firmware Update Successful ($(image_version_text "$a7"))
MorvA7 (1002): Update Failed: block 3 of $blocks was refused by the card; the card may be in its bootloader. Resume with: mvupdate update --card \"$path\" --expect \"1:1002:000000000000000000000000\"
MorvB9 (417): Firmware Update Successful ($(image_version_text "$b9"))" ]] || fail "summary: $summary"
[[ $path == *'#card2#'* ]] || fail "the resume command names no device path of card2: $path"
# Each card's stages in its own order, whatever the interleaving.
[[ $(grep -c '^MorvA7 (1001): ' "$E2E_OUT/all.out") == 6 ]] || fail "card1's stages: $(cat "$E2E_OUT/all.out")"
grep -q '^MorvA7 (1002): Update Failed$' "$E2E_OUT/all.out" || fail "card2's failure was not shown as it came"

expect_received card1 "switch 2
$(image_requests "$a7")
switch 1"
expect_received card2 "switch 2
$(image_requests "$a7" | head -n 3)"
expect_received card3 "switch 2
$(image_requests "$b9")
switch 1"
expect_card card2 mode=2
expect_released card1 card2 card3

# The three ran side by side: card3 began its blocks before card1 ended its own.
first_end=$(awk '$2 == "card1" && / control switch / && /setup=4005010/ { print $1; exit }' "$E2E_OUT/cards.log")
third_start=$(awk '$2 == "card3" && / control start / { print $1; exit }' "$E2E_OUT/cards.log")
((third_start < first_end)) || fail "the cards were updated one after the other"

note "the resume command it gave"
e2e_cli resume update --card "$path" --expect 1:1002:000000000000000000000000
expect_cli resume 0
expect_card card2 mode=1 version=0x0121

note "the history: one whole record for each update, newest first"
# The three updates of --all appended theirs at once, through the lock,
# each with the digest of the image it sent; the resume's is the newest.
e2e_cli history history --json
expect_cli history 0
a7_digest=$(sha256sum "$a7" | cut -d' ' -f1)
b9_digest=$(sha256sum "$b9" | cut -d' ' -f1)
b9_blocks=$(image_requests "$b9" | grep -c '^block ')
records='[(r["card"]["serial"], r["result"], r["blocksSent"], r["image"]["sha256"]) for r in d["records"]]'
[[ $(json_query history "$records[0], sorted($records[1:]), d[\"skipped\"]") == \
    "((1002, 'updated', $blocks, '$a7_digest'), [(417, 'updated', $b9_blocks, '$b9_digest'), \
(1001, 'updated', $blocks, '$a7_digest'), (1002, 'failed', 2, '$a7_digest')], 0)" ]] ||
    fail "the history: $(cat "$E2E_OUT/history.out")"
