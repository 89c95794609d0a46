# --trace under Wine, on the shipped exe: the trace holds one JSON object a
# line with every request the card was sent, and --json's document stays one
# document beside it. The image named under another case is the same file on
# Windows: it is no trace, and is left byte for byte as it was. A device
# (NUL) is refused as one, and --trace - is a usage error.
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
files=$(windows_path "$E2E_TMP/files")
cp "$(newest_image 1)" "$E2E_TMP/files/fw.mvpk"
sum=$(sha256sum <"$E2E_TMP/files/fw.mvpk")

e2e_cli traced update --json --file "$files\\fw.mvpk" --trace "$files\\trace.jsonl"
expect_cli traced 0
expect_output traced err ""
[[ $(json_query traced 'd["cards"][0]["result"]') == updated ]] || fail "the update did not end updated"
/usr/bin/python3 - "$E2E_TMP/files/trace.jsonl" <<'PY' || fail "the trace is not one JSON object a line with the card's requests"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
assert lines[-1] == "", "the last line is cut"
events = [json.loads(line) for line in lines[:-1]]
assert all(e["version"] == 1 for e in events)
assert events[0]["event"] == "start" and events[0]["command"] == "update"
requests = [e["request"] for e in events if e["event"] == "transfer"]
assert 5 in requests and len(requests) > 4, requests
PY

e2e_cli other-case update --force --file "$files\\fw.mvpk" --trace "$files\\FW.MVPK"
expect_cli other-case 0
expect_output other-case err "mvupdate: the trace '$files\\FW.MVPK' names a file that is not a trace, which is left as it is; going on without it"
[[ $(sha256sum <"$E2E_TMP/files/fw.mvpk") == "$sum" ]] || fail "the image was written on"

e2e_cli device list --trace NUL
expect_cli device 0
expect_output device err "mvupdate: the trace 'NUL' is a pipe or a device, not a file, and is left as it is; going on without it"

e2e_cli dash list --json --trace -
expect_cli dash 2
expect_output dash out ""
[[ ! -e "$E2E_TMP/files/-" && ! -e ./- ]] || fail "a file called - was made"
expect_released card1
