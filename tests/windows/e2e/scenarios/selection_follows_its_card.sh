# The selected card keeps its selection while rows around it go, in the
# list box Wine itself provides: four cards, the third chosen; the first and
# the last unplugged before one device-change notification. The second
# removal comes at the row that was selected before the rescan began, which
# by then is the row below the selection. Then the selected card itself goes.
cards card cardA type=1 version=1.1.0 serial=101 revision=1 >/dev/null
cards card cardB type=1 version=1.1.0 serial=102 revision=2 >/dev/null
cards card cardC type=4 version=1.2.0 serial=103 revision=3 >/dev/null
cards card cardD type=1 version=1.1.0 serial=104 revision=4 >/dev/null
e2e_start_updater
expect_window rows=4 selected=0 'row0=MorvA7 (101)'
select_row 2
expect_window selected=2 'card=MorvB9 (103)' revision=3 current=v1.2.0

note "the rows above and below unplugged: the selection stays on its card"
cards unplug cardA >/dev/null
cards unplug cardD >/dev/null
notify_device_change
expect_window rows=2 selected=1 'row0=MorvA7 (102)' 'row1=MorvB9 (103)' 'card=MorvB9 (103)' revision=3 \
    current=v1.2.0

note "the selected card unplugged: the first row is selected, with its details"
cards unplug cardC >/dev/null
notify_device_change
expect_window rows=1 selected=0 'card=MorvA7 (102)' revision=2 current=v1.1.0
