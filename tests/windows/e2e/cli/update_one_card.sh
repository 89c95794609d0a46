# The only card plugged in, in its application: `mvupdate update` installs
# the newest built-in image, one plain line per stage (its output is a file,
# not a console), then the summary. Then a card in its bootloader, named by
# its serial number among two: the update begins with the start request and
# the other card hears nothing but the identity request of the listing.
image=$(newest_image 1)
new=$(image_version_text "$image")
cards card card1 type=1 version=1.1.0 serial=1001 revision=3 >/dev/null

e2e_cli update update
expect_cli update 0
expect_output update out "MorvA7 (1001): Switching Card to Bootloader
MorvA7 (1001): Start Firmware Update
MorvA7 (1001): Loading Firmware
MorvA7 (1001): Switching Card to Application
MorvA7 (1001): Firmware Update Successful

MorvA7 (1001): Firmware Update Successful ($new)"
expect_output update err ""
expect_received card1 "switch 2
$(image_requests "$image")
switch 1"
expect_card card1 mode=1 version=0x0121
expect_released card1

note "a card in its bootloader, chosen by its serial number"
cards card card2 type=1 version=1.1.0 serial=1002 revision=3 mode=2 >/dev/null
log_mark second
e2e_cli bootloader update --card 1002
expect_cli bootloader 0
expect_output bootloader out "MorvA7 (1002): Start Firmware Update
MorvA7 (1002): Loading Firmware
MorvA7 (1002): Switching Card to Application
MorvA7 (1002): Firmware Update Successful

MorvA7 (1002): Firmware Update Successful ($new)"
# The update asks the card who it is over its own connection before anything.
expect_flow card2 second "opened init identity free closed
opened init identity policy start $(blocks_of "$image") switch1 free closed
opened init identity free closed"
expect_flow card1 second "opened init identity free closed"
expect_card card2 mode=1 version=0x0121
expect_released card1 card2
