# On a console (a terminal, through `script`), each card keeps one row that
# is rewritten in place with its stage and a bar of the blocks sent, instead
# of one plain line per stage; the summary follows the rows.
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
cards card card2 type=4 version=1.0.0 serial=417 revision=5 >/dev/null
e2e_cli list list  # installs the copy
typescript=$E2E_OUT/console.typescript
script -qfec "$(e2e_cli_console_command update --all)" "$typescript" >/dev/null ||
    fail "mvupdate on a console ended with exit code $?"
screen=$(tr -d '\r' <"$typescript")
for row in "MorvA7 (1001)       Loading Firmware                [######..........] 2/5" \
    "MorvA7 (1001)       Firmware Update Successful      [################] 5/5" \
    "MorvB9 (417)        Firmware Update Successful      [################] 5/5" \
    "MorvA7 (1001): Firmware Update Successful (v1.2.1)" "MorvB9 (417): Firmware Update Successful (v1.1.0)"; do
    [[ $screen == *"$row"* ]] || fail "the console never showed: $row"
done
# In place: the cursor goes back up to the card's row before each rewrite,
# and no plain stage line is written.
[[ $screen == *$'\e[2A'* ]] || fail "the rows were not rewritten in place"
[[ $screen != *"MorvA7 (1001): Loading Firmware"* ]] || fail "plain stage lines on a console"
expect_card card1 mode=1 version=0x0121
expect_card card2 mode=1 version=0x0110
