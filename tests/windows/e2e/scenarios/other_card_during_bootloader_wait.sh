# While the card restarts for its bootloader, another card answers at its
# path: a MorvA7 with another serial number, in its bootloader, as if
# plugged into the same port. It is not the card being updated: it is sent
# nothing, the update polls on until the limit and ends in "Timeout while
# Waiting for Card". Afterwards the list shows the card that is there.
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 returns-as-serial=999 >/dev/null
e2e_start_updater
expect_window rows=1 selected=0 'row0=MorvA7 (1001)' mode=Application button=enabled

log_mark press
watch_begin update
press_update
watch_end
expect_timeout_after "Switching Card to Bootloader"
expect_locked_while_running "Timeout while Waiting for Card"

# The card that left took the switch; the one that answered was only asked
# who it is, poll after poll, and by the rescan that ends the update.
expect_received card1 "switch 2"
polls=$(request_flow card1 press | tail -n +2 | sort | uniq -c)
[[ $polls =~ ^\ *[0-9]+\ opened\ init\ identity\ free\ closed$ ]] || fail "the other card saw more than questions: $polls"
(($(awk '{ print $1 }' <<<"$polls") >= 10)) || fail "the other card was asked too few times: $polls"
expect_card card1 blocks=0 mode=2
expect_released card1
expect_window rows=1 selected=0 'row0=MorvA7 (999)' mode=Bootloader current=v1.1.0 \
    status="Timeout while Waiting for Card" list=enabled button=enabled
