# A card that restarts for its bootloader and never comes back: mvupdate
# gives up after the card's 5 seconds with the window's words, exits with 1,
# says why (nothing answered at its port) and that the card may be in its
# bootloader, with the command that resumes the update once it is back.
# The update history keeps the failure with the same reason, as a person
# would send it after such an update.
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

note "the history keeps the failure with the summary's reason"
reason=$(json_query update 'd["cards"][0]["reason"]["text"]')
[[ $reason == "the card did not come back within 5 s" ]] || fail "the reason: $reason"
e2e_cli history history --json
expect_cli history 0
[[ $(json_query history '(lambda r: (len(d["records"]), r["program"], r["card"]["serial"], r["result"],
                                      r["reasonText"], r["reason"]["cause"], r["blocksSent"]))(d["records"][0])') == \
    "(1, 'mvupdate', 1003, 'timedOut', '$reason', 'nothingAtPort', 0)" ]] ||
    fail "the record: $(cat "$E2E_OUT/history.out")"
# The whole reason as update --json gave it.
/usr/bin/python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["records"][0]["reason"] !=
                                                 json.load(open(sys.argv[2]))["cards"][0]["reason"])' \
    "$E2E_OUT/history.out" "$E2E_OUT/update.out" || fail "the record's reason is not the one update --json gave"
e2e_cli listing history
expect_cli listing 0
grep -qF "  timedOut: $reason" "$E2E_OUT/listing.out" ||
    fail "the listing does not give the reason: $(cat "$E2E_OUT/listing.out")"
