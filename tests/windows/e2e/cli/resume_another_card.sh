# The resume command of a card that failed after its restart, run after
# another card took its path: refused with exit code 3, naming both cards,
# and the newcomer hears nothing but the identity requests.
cards card card1 type=1 version=1.1.0 serial=417 revision=3 >/dev/null
cards fault card1 block skip=1 times=1 error=31 >/dev/null
e2e_cli failed update
expect_cli failed 1
command=$(tr -d '\r' <"$E2E_OUT/failed.out" | sed -n 's/.*Resume with: \(mvupdate .*\)$/\1/p')
[[ -n $command ]] || fail "no resume command: $(cat "$E2E_OUT/failed.out")"
printf '%s' "$command" >"$E2E_TMP/failed.command"
wine_program "$E2E_ARGV_PROBE" "$(windows_path "$E2E_TMP/failed.command")" >"$E2E_OUT/failed.argv" \
    2>>"$E2E_OUT/tools.err" || fail "argv_probe failed"
mapfile -d '' split <"$E2E_OUT/failed.argv"
[[ ${split[3]} == *'#card1#'* ]] || fail "not the card's command: $command"
expect_card card1 mode=2

note "another card at the path"
cards set card1 type=4 serial=999 >/dev/null
log_mark newcomer
e2e_cli refused "${split[@]:1}"
expect_cli refused 3
expect_output refused out ""
expect_output refused err "mvupdate: the card at ${split[3]} is MorvB9 (999), not MorvA7 (417) that this command was written for; nothing was sent"
! log_since newcomer | grep -qE "^[0-9]+ card1 control (start|block|switch)" || fail "the newcomer was sent a request"
expect_card card1 mode=2
expect_released card1
