# Devices that are not listed: one whose interface path is longer than the
# updater's 260-unit buffer (enumerated first, it must not hide the rest),
# other vendor or product ids (never even opened), and a card that answers
# its identity with a length of none of the three forms (asked, released, and
# left out). A good card beside them is listed alone, and stays so after a
# further device change.
cards device long vid=0x1234 pid=0x5678 pad=180 >/dev/null
cards device other1 vid=0x1234 pid=0x5678 >/dev/null
cards device other2 vid=0x0483 pid=0x5740 >/dev/null
cards card odd type=1 version=1.1.0 serial=5 length=30 >/dev/null
cards card good type=4 version=1.1.0 serial=417 revision=3 >/dev/null
e2e_start_updater
expect_window rows=1 selected=0 'row0=MorvB9 (417)' mode=Application revision=3 current=v1.1.0 available=v1.1.0

notify_device_change
expect_window rows=1 selected=0 'row0=MorvB9 (417)'
expect_flow other1 "" ""
expect_flow other2 "" ""
# The odd card is asked again at each rescan, since it never joined the list.
expect_flow odd "" "opened init identity free closed
opened init identity free closed"
expect_flow good "" "opened init identity free closed"
grep -q ' odd control identity .* -> ok 30 ' "$E2E_OUT/cards.log" || fail "the odd card did not answer with 30 bytes"
expect_released other1 other2 odd good

note "Alt+F4 closes the window, also once a click on its background has taken the keyboard focus"
screenshot listed
xdotool mousemove $(control_centre $ROW_STATUS_LINE) click 1
sleep 0.3
xdotool key alt+F4
e2e_updater_ended
