# Two cards plugged in and out, each time followed by the device-change
# notification the system sends: the rows follow the cards, the selection
# stays on its card where it can and moves to the first row where it cannot,
# and only the cards new to the list are queried.
cards card cardA type=1 version=1.1.0 serial=1001 revision=3 >/dev/null
e2e_start_updater
expect_window rows=1 selected=0 'row0=MorvA7 (1001)' mode=Application current=v1.1.0 available=v1.2.1

note "a second card: appended below, the selection and details stay"
cards card cardB type=4 version=1.2.0 serial=417 revision=5 >/dev/null
notify_device_change
expect_window rows=2 selected=0 'row0=MorvA7 (1001)' 'row1=MorvB9 (417)' revision=3 current=v1.1.0 available=v1.2.1

note "the second card chosen with the mouse: its details"
select_row 1
expect_window rows=2 selected=1 'card=MorvB9 (417)' mode=Application revision=5 current=v1.2.0 available=v1.1.0 \
    button=enabled
expect_available_colour black

note "the card above the selected one unplugged: the selection moves up with its card"
cards unplug cardA >/dev/null
notify_device_change
expect_window rows=1 selected=0 'row0=MorvB9 (417)' revision=5 current=v1.2.0

note "plugged in again: appended below, the selection stays"
cards plug cardA >/dev/null
notify_device_change
expect_window rows=2 selected=0 'row0=MorvB9 (417)' 'row1=MorvA7 (1001)' revision=5 current=v1.2.0

note "the selected card unplugged: the first row is selected"
cards unplug cardB >/dev/null
notify_device_change
expect_window rows=1 selected=0 'row0=MorvA7 (1001)' revision=3 current=v1.1.0 available=v1.2.1 button=enabled

note "the last card unplugged: nothing listed, nothing to update"
cards unplug cardA >/dev/null
notify_device_change
expect_window rows=0 selected=-1 'mode=(none)' 'revision=(none)' 'current=(none)' 'available=(none)' button=disabled

# Each card was asked who it is only when it was new to the list.
expect_flow cardA "" "opened init identity free closed
opened init identity free closed"
expect_flow cardB "" "opened init identity free closed"
expect_released cardA cardB
