# Where mvupdate keeps its update history: one record an update, in the
# user's %LOCALAPPDATA%\Korbinet\FwUpdater. A LOCALAPPDATA that names no
# folder absolutely (".", set by hand in a console) is not used: the history
# is not left in whatever folder mvupdate was started from, and the update
# goes on without it, saying so once.
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null

e2e_cli update update
# The prefix's one user, named as Wine names it.
history=$(echo "$E2E_OUT"/prefix/drive_c/users/*/AppData/Local/Korbinet/FwUpdater/history.jsonl)
expect_cli update 0
expect_output update err ""
[[ -f $history ]] || fail "no history at $history"
[[ $(wc -l <"$history") -eq 1 ]] || fail "not one record: $(cat "$history")"
grep -q '"result": "updated"' "$history" || fail "the record does not say the card was updated: $(cat "$history")"

note "a LOCALAPPDATA of ."
launch_folder=$E2E_OUT/started-here
mkdir -p "$launch_folder"
program="Z:${E2E_CLI_INSTALLED//\//\\}"  # its Windows name, through the Z: drive
code=0
(cd "$launch_folder" && WINEDEBUG=-all "$E2E_CLI_WINE" cmd /c "set LOCALAPPDATA=.&& $program update --force") \
    </dev/null >"$E2E_OUT/relative.out" 2>"$E2E_OUT/relative.err" || code=$?
[[ $code -eq 0 ]] || fail "exit code $code: $(cat "$E2E_OUT/relative.err")"
tail -n 1 "$E2E_OUT/relative.out" | grep -q 'Firmware Update Successful (v' || fail "$(cat "$E2E_OUT/relative.out")"
[[ -z $(ls -A "$launch_folder") ]] || fail "written in the folder it was started from: $(find "$launch_folder")"
said=$(grep -cF 'mvupdate: the update history could not be written (finding its folder: ' "$E2E_OUT/relative.err")
[[ $said -eq 1 ]] || fail "not said once: $(cat "$E2E_OUT/relative.err")"
[[ $(wc -l <"$history") -eq 1 ]] || fail "recorded in the profile's history after all"
