# An update from the window leaves its record where mvupdate, run in the
# same user's session afterwards, finds it: the card, the window as the
# program that updated it, and the digest of the very image it sent, which
# the system's cryptography (bcrypt.dll, loaded on the first digest) made.
# The window itself shows nothing of the history.
image=$(newest_image 1)
new=$(image_version_text "$image")
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
e2e_start_updater
expect_window rows=1 selected=0 'row0=MorvA7 (1001)' current=v1.1.0 available="$new" status=

watch_begin update
press_update
watch_end
expect_stages "Switching Card to Bootloader" "Start Firmware Update" "Loading Firmware" \
    "Switching Card to Application" "Firmware Update Successful"
# Listed again: the worker wrote the record before it began that rescan.
expect_window rows=1 selected=0 'row0=MorvA7 (1001)' current="$new" available="$new" \
    status="Firmware Update Successful" list=enabled button=enabled hidden=0

e2e_cli history history --json
expect_cli history 0
expect_output history err ""
digest=$(sha256sum "$image" | cut -d' ' -f1)
id=0
for file in "${E2E_IMAGES[@]}"; do
    id=$((id + 1))
    [[ $file == "$image" ]] && break
done
record='(lambda r: (r["program"], r["card"]["serial"], r["card"]["name"], r["result"], r["reasonText"],
                    r["image"]["builtIn"], r["image"]["size"], r["image"]["sha256"]))(d["records"][0])'
[[ $(json_query history 'len(d["records"]), d["skipped"]') == "(1, 0)" ]] ||
    fail "the history holds other than the one record: $(cat "$E2E_OUT/history.out")"
[[ $(json_query history "$record") == "('MorvaneUpdater', 1001, 'MorvA7 (1001)', 'updated', None, $id, \
$(stat -c %s "$image"), '$digest')" ]] ||
    fail "the record (the image's SHA-256 is $digest): $(cat "$E2E_OUT/history.out")"
