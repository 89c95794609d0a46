// A failed card's summary line says why it failed and what to do next, the
// resume command last; its JSON carries the same reason as an object.
#include <functional>
#include <string>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/json_document.h"

namespace {

using namespace cli_test;

using FailureReasons = CliFixture;

// Makes the card fail; runs once the card is plugged in.
using Prepare = std::function<void(emulator::DeviceId)>;

// Every open after the switch to the bootloader is refused, as when another
// program takes the card as it comes back.
void RefuseOpensAfterTheSwitch(emulator::DeviceId card) {
    // The hook stays installed after this function returns, so it holds the card's id by value,
    // and the test has to take it out again once the run is over.
    emulator::AfterEachCall([card](const emulator::Call& call) {
        // The size check comes first because bytes 1 and 2 are read after it. They are the request
        // and the low byte of its value in a USB setup packet, so a switch to a mode other than 2
        // leaves the card open to all.
        if (call.function == "WinUsb_ControlTransfer" && call.bytes.size() > 2 &&
            call.bytes[1] == emulator::ModelSwitchModeRequest && call.bytes[2] == 2) {
            // The fault is set only after the switch call has returned, so the first open and the
            // switch itself go through. Windows error 5 is access denied, which the JSON gives as
            // "accessDenied" and the text as "permission denied".
            emulator::ChangeCard(card, [](emulator::CardModel& model) { model.openFault = emulator::Fault{5}; });
        }
    });
}

TEST_F(FailureReasons, EachFailedCardSaysWhyAndWhatToDoNext) {
    // The identity is type, serial and unique id, here those of a default TestCard: 1, 417 and 24
    // zeros.
    const std::string resume = "mvupdate update --card \"PATH\" --expect \"1:417:000000000000000000000000\"";
    const struct {
        const char* name;
        Prepare prepare;
        std::string summary;  // PATH for the card's device path
        std::string reason;   // the JSON reason, keys in order
    } cases[] = {
        {"the start request timing out",
         [](emulator::DeviceId card) {
             // Windows error 121 is a timeout, hence "timedOut". By the start request the switch
             // to the bootloader is already behind the card, which is why the advice speaks of its
             // bootloader.
             emulator::ChangeCard(card, [](emulator::CardModel& model) {
                 model.requestFaults[emulator::ModelStartUpdateRequest] = emulator::Fault{121};
             });
         },
         "MorvA7 (417): Update Failed: the card did not answer the start request within 1 s; the card may be in its "
         "bootloader: unplug it and plug it in again, then resume with: " +
             resume,
         "{\"stage\": \"startUpdate\", \"cause\": \"requestFailed\", \"request\": \"startUpdate\", \"block\": null, "
         "\"blocks\": null, \"error\": \"timedOut\", \"seen\": null, \"expected\": \"v1.2.1\", \"text\": \"the card "
         "did "
         "not answer the start request within 1 s\"}"},
        {"another card coming back at its port",
         [](emulator::DeviceId card) {
             // Type, serial and version all differ from the card that left, and the "seen" object
             // must show the newcomer's: 0x0100 reads as v1.0.0.
             emulator::ChangeCard(card, [](emulator::CardModel& model) {
                 model.returnsAs = TestCard().Type(4).Serial(999).Version(0x0100);
             });
         },
         "MorvA7 (417): Timeout while Waiting for Card: another card (MorvB9 (999)) answered at its port; the card may "
         "be in its bootloader. Resume with: " +
             resume,
         "{\"stage\": \"switchToBootloader\", \"cause\": \"otherCardAtPort\", \"request\": null, \"block\": null, "
         "\"blocks\": null, \"error\": null, \"seen\": {\"name\": \"MorvB9 (999)\", \"cardType\": 4, \"serial\": 999, "
         "\"mode\": \"Bootloader\", \"firmware\": \"v1.0.0\"}, \"expected\": \"v1.2.1\", \"text\": \"another card "
         "(MorvB9 (999)) answered at its port\"}"},
        {"the card refused once it is back", RefuseOpensAfterTheSwitch,
         "MorvA7 (417): Timeout while Waiting for Card: the card came back but could not be opened: permission denied; "
         "another program may have opened the card as it restarted: close that program, then resume with: " +
             resume,
         "{\"stage\": \"switchToBootloader\", \"cause\": \"couldNotReopen\", \"request\": \"identity\", \"block\": "
         "null, \"blocks\": null, \"error\": \"accessDenied\", \"seen\": null, \"expected\": \"v1.2.1\", \"text\": "
         "\"the card came back but could not be opened: permission denied\"}"},
        {"the card keeping its firmware",
         [](emulator::DeviceId card) {
             // Nothing is refused here: the update runs to its last stage and fails only when the
             // version seen, v1.1.0, is compared with the expected v1.2.1.
             emulator::ChangeCard(card, [](emulator::CardModel& model) { model.keepsOldFirmware = true; });
         },
         "MorvA7 (417): Update Failed: the card came back running v1.1.0, not v1.2.1; it kept its firmware. Try again "
         "with: " +
             resume,
         "{\"stage\": \"switchToApplication\", \"cause\": \"wrongVersion\", \"request\": null, \"block\": null, "
         "\"blocks\": null, \"error\": null, \"seen\": {\"name\": \"MorvA7 (417)\", \"cardType\": 1, \"serial\": 417, "
         "\"mode\": \"Application\", \"firmware\": \"v1.1.0\"}, \"expected\": \"v1.2.1\", \"text\": \"the card came "
         "back running v1.1.0, not v1.2.1\"}"},
    };
    for (const auto& c : cases) {
        // Both forms are checked against the same summary, so the text and the JSON status can't
        // drift apart.
        for (bool json : {false, true}) {
            Restart();
            emulator::DeviceId card = Plug(u"a", TestCard());
            c.prepare(card);
            CliRun run = Run(json ? u"update --json" : u"update");
            // Clears the hook one of the cases installs, before any assertion can leave the test;
            // for the other cases there is none to clear.
            emulator::AfterEachCall(nullptr);
            EXPECT_EQ(run.exitCode, 1u) << c.name;
            std::string summary = c.summary;
            // Every summary must contain PATH, which it gets from the resume command: replace
            // throws if find comes back with npos.
            summary.replace(summary.find("PATH"), 4, Utf8(emulator::CardPath(u"a")));
            if (!json) {
                // The summary is all that follows the first blank line, so anything printed after
                // it fails the comparison.
                EXPECT_EQ(run.out.substr(run.out.find("\n\n") + 2), summary + "\n") << c.name;
                continue;
            }
            std::string error;
            std::optional<json_test::Value> document = json_test::ParseJson(run.out, &error);
            ASSERT_TRUE(document) << error << " in\n" << run.out;
            // The status is the summary without the card's name: what follows the first ": ", so
            // "MorvA7 (417): Update Failed: ..." leaves "Update Failed: ...".
            EXPECT_EQ((*document)["cards"][0]["status"].text, summary.substr(summary.find(": ") + 2)) << c.name;
            // Searched for in the raw output, not the parsed document, so that the order of the
            // keys, the spacing and the place just before "status" are checked too.
            EXPECT_NE(run.out.find("\"reason\": " + c.reason + ", \"status\""), std::string::npos) << c.name << "\n"
                                                                                                   << run.out;
        }
    }
}

}  // namespace
