# Ctrl+C typed on the console (through `script`) while a card is written.
# The first lets the card finish and says so: exit 0, the card updated. Two
# in a row stop at once: mvupdate names the card it may leave in its
# bootloader with the command that resumes it (exit 130), and that command
# then finishes the update from the bootloader.
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
e2e_cli list list  # installs the copy

# console_run NAME COUNT: mvupdate update on a console; once the card's row
# shows "Loading Firmware", Ctrl+C is typed COUNT times, a moment apart, as
# a person would. Sets E2E_CLI_CODE.
console_run() {
    local typescript=$E2E_OUT/$1.typescript count=$2
    : >"$typescript"
    {
        for _ in $(seq 200); do
            grep -q 'Loading Firmware' "$typescript" && break
            sleep 0.05
        done
        for _ in $(seq "$count"); do
            printf '\003'
            sleep 0.3
        done
        # Keeps the terminal's input open until the program is done.
        for _ in $(seq 400); do
            grep -q 'Script done' "$typescript" && break
            sleep 0.05
        done
    } | script -qfec "$(e2e_cli_console_command update)" "$typescript" >/dev/null &&
        E2E_CLI_CODE=0 || E2E_CLI_CODE=$?
    tr -d '\r' <"$typescript" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' >"$E2E_OUT/$1.screen"
}

console_run once 1
[[ $E2E_CLI_CODE == 0 ]] || fail "after one Ctrl+C mvupdate ended with $E2E_CLI_CODE: $(cat "$E2E_OUT/once.screen")"
grep -q 'mvupdate: interrupted; the cards being written are finished first' "$E2E_OUT/once.screen" ||
    fail "the first Ctrl+C was not acknowledged: $(cat "$E2E_OUT/once.screen")"
grep -q '^MorvA7 (1001): Firmware Update Successful' "$E2E_OUT/once.screen" || fail "the card was not finished"
expect_card card1 mode=1 version=0x0121

note "twice: stop at once"
cards set card1 version=1.1.0 >/dev/null
console_run twice 2
[[ $E2E_CLI_CODE == 130 ]] || fail "after two Ctrl+C mvupdate ended with $E2E_CLI_CODE: $(cat "$E2E_OUT/twice.screen")"
resume=$(tr -d '\n' <"$E2E_OUT/twice.screen" | sed -n 's/.*MorvA7 (1001) may be left in its bootloader; resume with: mvupdate update --card "\([^"]*\)".*/\1/p')
[[ $resume == *'#card1#'* ]] || fail "no resume command for card1: $(cat "$E2E_OUT/twice.screen")"
expect_card card1 mode=2

e2e_cli resume update --card "$resume"
expect_cli resume 0
head -n1 "$E2E_OUT/resume.out" | grep -q '^MorvA7 (1001): Start Firmware Update$' || fail "the resume did not begin in the bootloader"
expect_card card1 mode=1 version=0x0121
# The process stopped at once held a WinUSB session, which the test double
# cannot give back for it (Windows does, at the process's end); its file,
# closed with the process, is all that can be checked.
expect_card card1 files-open=0
