# A file whose name is a trap for shells, on a card that fails after its
# restart: the command mvupdate gives to resume it, split by Windows' own
# CommandLineToArgvW (Wine's), gives exactly the arguments it names, and
# run as split it resumes the card. A name that cmd or PowerShell would
# expand (%PATH%, $x) is given as arguments one a line instead.
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
cards fault card1 block skip=1 times=1 error=31 >/dev/null
e2e_cli list list --json
expect_cli list 0
path=$(json_query list 'd["cards"][0]["path"]')
token=1:1001:000000000000000000000000

# resume_arguments RUN: the command the run's summary gives, split by
# CommandLineToArgvW, into the array `split` (its first word the program).
resume_arguments() {
    local command
    command=$(tr -d '\r' <"$E2E_OUT/$1.out" | sed -n 's/.*Resume with: \(mvupdate .*\)$/\1/p')
    [[ -n $command ]] || fail "no resume command: $(cat "$E2E_OUT/$1.out")"
    printf '%s' "$command" >"$E2E_TMP/$1.command"
    wine_program "$E2E_ARGV_PROBE" "$(windows_path "$E2E_TMP/$1.command")" >"$E2E_OUT/$1.argv" \
        2>>"$E2E_OUT/tools.err" || fail "argv_probe failed"
    mapfile -d '' split <"$E2E_OUT/$1.argv"
}

name="fw (1.3) & co; 'q' ^x {y} #1 ,=+.mvpk"
cp "$(newest_image 1)" "$E2E_TMP/files/$name"
file=$(windows_path "$E2E_TMP/files/$name")
e2e_cli hostile update --file "$file"
expect_cli hostile 1
resume_arguments hostile
expected=(mvupdate update --card "$path" --expect "$token" --file "$file")
[[ ${#split[@]} == "${#expected[@]}" ]] || fail "split into ${#split[@]} arguments: $(cat "$E2E_TMP/hostile.command")"
for i in "${!expected[@]}"; do
    [[ ${split[$i]} == "${expected[$i]}" ]] || fail "argument $i is '${split[$i]}', not '${expected[$i]}'"
done
expect_card card1 mode=2

note "the command as Windows splits it resumes the card"
e2e_cli resumed "${split[@]:1}"
expect_cli resumed 0
head -n1 "$E2E_OUT/resumed.out" | grep -q '^MorvA7 (1001): Start Firmware Update$' || fail "the resume did not begin in the bootloader"
expect_card card1 mode=1 version=0x0121

note "a name cmd or PowerShell would expand"
cards set card1 version=1.1.0 >/dev/null
cards fault card1 block skip=1 times=1 error=31 >/dev/null
name='fw%PATH%$x.mvpk'
cp "$(newest_image 1)" "$E2E_TMP/files/$name"
file=$(windows_path "$E2E_TMP/files/$name")
e2e_cli expanding update --file "$file"
expect_cli expanding 1
expect_output expanding out "MorvA7 (1001): Switching Card to Bootloader
MorvA7 (1001): Start Firmware Update
MorvA7 (1001): Loading Firmware
MorvA7 (1001): Update Failed

MorvA7 (1001): Update Failed: block 2 of $(image_requests "$(newest_image 1)" | grep -c '^block ') was refused by the card; the card may be in its bootloader. Resume with: mvupdate with these arguments, one a line (on one line, cmd or PowerShell would change some of them):
    update
    --card
    $path
    --expect
    $token
    --file
    $file"
expect_released card1
