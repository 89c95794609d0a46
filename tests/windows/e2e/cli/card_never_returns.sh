# A card that restarts for its bootloader and never comes back: mvupdate
# gives up after the card's 5 seconds with the window's words, exits with 1,
# says why (nothing answered at its port) and that the card may be in its
# bootloader, with the command that resumes the update once it is back.
cards card card1 type=1 version=1.1.0 serial=1003 revision=3 never-returns >/dev/null
started=$(date +%s%N)
e2e_cli update update --json
expect_cli update 1
waited=$((($(date +%s%N) - started) / 1000000))
((waited >= 5000)) || fail "mvupdate gave up after $waited ms, before the 5 seconds were over"
[[ $(json_query update 'd["cards"][0]["result"], d["exitCode"]') == "('timedOut', 1)" ]] ||
    fail "JSON: $(cat "$E2E_OUT/update.out")"
json_query update 'd["cards"][0]["status"]' |
    grep -q '^Timeout while Waiting for Card: the card did not come back within 5 s; the card may be in its bootloader: unplug it and plug it in again, then resume with: mvupdate update --card "' ||
    fail "the status gives no reason or no resume command: $(cat "$E2E_OUT/update.out")"
[[ $(json_query update '(lambda r: (r["stage"], r["cause"], r["request"], r["error"], r["seen"]))(d["cards"][0]["reason"])') == \
    "('switchToBootloader', 'nothingAtPort', 'identity', 'notFound', None)" ]] ||
    fail "the reason: $(cat "$E2E_OUT/update.out")"
expect_received card1 "switch 2"
expect_released card1
