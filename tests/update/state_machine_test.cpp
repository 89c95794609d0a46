#include <gtest/gtest.h>

#include <regex>

#include "tests/update/update_test_support.h"

namespace {

using namespace update_test;

using StateMachine = CardFixture;

// One identity poll, as the card sees it: open, initialise, ask, release; or,
// while it restarts, an open that fails.
const std::string Poll = "open init identity free close";
const std::string Polls = "(open! )*(" + Poll + " )*";

TEST_F(StateMachine, FromApplicationTheCardSeesTheWholeUpdateInOrder) {
    emulator::DeviceId card = PlugCard();
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 350; });
    const Bytes& image = BuiltInImage(1);

    UpdateRun run = RunUpdate(path, image);

    EXPECT_EQ(run.final, UpdateState::UpdateSucceeded);
    // The card is asked who it is over the worker's own connection first, and
    // again over the reopened one before the start.
    std::regex expected("open init identity switch2 free close " + Polls +
                        "open init identity policy start block block block block block "
                        "switch1 free close " +
                        Polls + Poll);
    EXPECT_TRUE(std::regex_match(Trace(), expected)) << "trace: " << Trace();

    emulator::CardModel model = emulator::CardState(card);
    Bytes startPayload(image.begin() + 8, image.begin() + 24);
    startPayload[1] = 0;
    EXPECT_EQ(model.startPayload, startPayload);
    ASSERT_EQ(model.blocks.size(), 5u);
    const uint32_t offsets[] = {24, 1072, 2120, 3168, 4216};
    const uint32_t sizes[] = {1044, 1044, 1044, 1044, 784};
    for (size_t i = 0; i < 5; ++i) {
        Bytes stored(image.begin() + offsets[i] + 4, image.begin() + offsets[i] + 4 + sizes[i]);
        EXPECT_EQ(model.blocks[i], stored) << "block " << i;
    }
    EXPECT_EQ(model.identity.mode, ModeByte(CardMode::Application));
    EXPECT_EQ(model.identity.firmwareVersion, 0x0121);
    EXPECT_EQ(model.switchRequests, (std::vector<uint8_t>{2, 1}));

    // Two waits of 350 ms, each found within one poll interval.
    EXPECT_GE(run.seconds, 0.7);
    EXPECT_LE(run.seconds, 0.7 + 2 * 0.1 + 1e-9);
}

TEST_F(StateMachine, StatesFollowOneAnotherWithPollsRepeatingTheirState) {
    PlugCard();
    UpdateRun run = RunUpdate(path, BuiltInImage(1));
    auto once = [](UpdateState state) { return std::to_string(static_cast<uint32_t>(state)) + ' '; };
    std::string states;
    for (UpdateState state : run.states) states += once(state);
    // By name, not by number: a state added between them leaves this as it is.
    auto polled = [&](UpdateState state) { return "(" + once(state) + "){2,}"; };
    std::string expected = polled(UpdateState::SwitchToBootloader) + once(UpdateState::StartUpdate) +
                           once(UpdateState::WriteBlocks) + polled(UpdateState::SwitchToApplication) +
                           once(UpdateState::UpdateSucceeded);
    EXPECT_TRUE(std::regex_match(states, std::regex(expected))) << states;
}

TEST_F(StateMachine, FromBootloaderTheFirstRequestIsTheStart) {
    emulator::DeviceId card = PlugCard(TestCard().Type(4).Version(0x0100).InBootloader());
    Bytes image = TestImage().Type(4).Version(0x0110).Blocks({1024, 8});
    UpdateRun run = RunUpdate(path, image);
    EXPECT_EQ(run.final, UpdateState::UpdateSucceeded);
    EXPECT_TRUE(std::regex_match(
        Trace(), std::regex("open init identity policy start block block switch1 free close " + Polls + Poll)))
        << Trace();
    EXPECT_EQ(emulator::CardState(card).identity.firmwareVersion, 0x0110);
}

TEST_F(StateMachine, AnImageWithoutBlocksIsStartedAndSwitchedBack) {
    PlugCard(TestCard().Type(6).Version(0x0100).InBootloader());
    UpdateRun run = RunUpdate(path, TestImage().Type(6).Version(0x0111));
    EXPECT_EQ(run.final, UpdateState::UpdateSucceeded);
    EXPECT_EQ(Count(Trace(), "block"), 0);
    EXPECT_EQ(Count(Trace(), "start"), 1);
    EXPECT_EQ(Count(Trace(), "switch1"), 1);
}

// Images the machine must refuse before the card hears anything, and cards
// it refuses once they have said who they are.
TEST_F(StateMachine, RefusesBeforeAnyRequest) {
    const TestImage typeOne = TestImage().Version(0x0110);
    const TestImage sound = typeOne.Blocks({16});
    Bytes tooLong = typeOne.Blocks({1025});
    Bytes cutOff = sound.LastBlockCutShort();
    Bytes trailing = sound.Trailing(1);  // walked as a block too, and one that is cut off
    Bytes badMagic = sound.Magic("Mvpk");
    const TestImage typeFour = TestImage().Type(4);
    struct Case {
        const char* what;
        CardMode mode;
        uint8_t cardType;
        Bytes image;
        UpdateState final;
        const char* heard;  // what the card saw of the update
    } cases[] = {
        {"image for another card type", CardMode::Application, 6, typeFour.Blocks({16}), UpdateState::ImageRejected,
         "identity"},
        {"older image for the card's type is fine", CardMode::Bootloader, 4, typeFour.Version(0x0001),
         UpdateState::UpdateSucceeded, ""},
        {"23 bytes", CardMode::Application, 1, Bytes(23, 0), UpdateState::ImageRejected, ""},
        {"wrong magic", CardMode::Application, 1, badMagic, UpdateState::ImageRejected, ""},
        {"block over 1,024 bytes", CardMode::Bootloader, 1, tooLong, UpdateState::ImageRejected, ""},
        {"block cut off by the end", CardMode::Bootloader, 1, cutOff, UpdateState::ImageRejected, ""},
        {"byte after the last block", CardMode::Bootloader, 1, trailing, UpdateState::ImageRejected, ""},
        // A card without firmware reports these: no answer could show the
        // update took. Refused whatever mode the card is in.
        {"version 0", CardMode::Application, 1, sound.Version(0), UpdateState::ImageRejected, ""},
        {"version 0xFFFF", CardMode::Bootloader, 1, sound.Version(0xFFFF), UpdateState::ImageRejected, ""},
        {"card in mode 0", static_cast<CardMode>(0), 1, sound, UpdateState::UpdateFailed, "identity"},
        {"card in mode 3", static_cast<CardMode>(3), 1, sound, UpdateState::UpdateFailed, "identity"},
    };
    for (const Case& c : cases) {
        Restart();
        emulator::DeviceId card = PlugCard(TestCard().Type(c.cardType).Mode(c.mode));
        UpdateRun run = RunUpdate(path, c.image);
        EXPECT_EQ(run.final, c.final) << c.what;
        if (c.final != UpdateState::UpdateSucceeded) {
            std::string heard = c.heard[0] == 0 ? "open close" : std::string("open init ") + c.heard + " free close";
            EXPECT_EQ(Trace(), heard) << c.what;
            EXPECT_TRUE(emulator::CardState(card).startPayload.empty()) << c.what;
            EXPECT_EQ(run.states.size(), 1u) << c.what;
        }
        EXPECT_EQ(emulator::HandlesHeld(), 0u) << c.what;
    }
}

TEST_F(StateMachine, ACardThatCouldNotBeOpenedIsRejectedUnlessTheImageIsForTypeZero) {
    PlugCard();
    EXPECT_EQ(RunUpdate(path, BuiltInImage(1), /*openFirst=*/false).final, UpdateState::ImageRejected);
    EXPECT_EQ(RunUpdate(path, TestImage().Type(0).Version(0x0110).Blocks({16}), /*openFirst=*/false).final,
              UpdateState::UpdateFailed);
    EXPECT_EQ(Count(Trace(), "init"), 0);
}

TEST_F(StateMachine, ACardThatNeverComesBackTimesOutAfterFiveSeconds) {
    emulator::DeviceId card = PlugCard();
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.neverReturns = true; });
    uint64_t sleepsBefore = emulator::SleepCount();
    UpdateRun run = RunUpdate(path, BuiltInImage(1));
    EXPECT_EQ(run.final, UpdateState::WaitTimedOut);
    EXPECT_GT(run.seconds, 5.0);
    EXPECT_LE(run.seconds, 5.2);
    uint64_t polls = emulator::SleepCount() - sleepsBefore;
    EXPECT_GE(polls, 50u);
    EXPECT_LE(polls, 51u);
    EXPECT_EQ(Count(Trace(), "start"), 0);
}

TEST_F(StateMachine, ACardThatComesBackInTheWrongModeTimesOut) {
    emulator::DeviceId card = PlugCard(TestCard().InBootloader());
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.returnMode = ModeByte(CardMode::Bootloader); });
    UpdateRun run = RunUpdate(path, BuiltInImage(1));
    EXPECT_EQ(run.final, UpdateState::WaitTimedOut);
    EXPECT_EQ(Count(Trace(), "block"), 5);  // it was all sent; the card just never ran it
}

// The card answers at once, every time, in the mode it left: each wait polls
// it until the limit and not one poll more or less. The limit is tested
// before each poll, strictly: the poll that begins at exactly 5.0 seconds
// still runs, the one at 5.1 does not. So 51 answers, and the wait ends 5.1
// seconds after the switch, on the virtual clock.
TEST_F(StateMachine, TheSameCardInTheWrongModeIsPolledToTheExactLimit) {
    struct Case {
        const char* what;
        CardMode startsIn;
        CardMode comesBackIn;
        uint8_t switchTo;  // the wait follows this switch
    } cases[] = {
        {"the bootloader wait", CardMode::Application, CardMode::Application, ModeByte(CardMode::Bootloader)},
        {"the application wait", CardMode::Bootloader, CardMode::Bootloader, ModeByte(CardMode::Application)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        emulator::DeviceId card = PlugCard(TestCard().Mode(c.startsIn));
        emulator::ChangeCard(card, [&](emulator::CardModel& model) {
            model.restartMilliseconds = 0;
            model.returnMode = ModeByte(c.comesBackIn);
        });
        double switchedAt = -1;
        int answersSince = 0;
        RunUpdate(path, BuiltInImage(1), true, [&] {
            emulator::AfterEachCall([&](const emulator::Call& call) {
                if (call.function != "WinUsb_ControlTransfer" || call.bytes.size() < 8) return;
                if (call.bytes[1] == emulator::ModelSwitchModeRequest && call.bytes[2] == c.switchTo) {
                    switchedAt = emulator::NowSeconds();
                }
                if (switchedAt >= 0 && call.bytes[1] == emulator::ModelIdentityRequest && call.ok) ++answersSince;
            });
        });
        emulator::AfterEachCall(nullptr);
        ASSERT_GE(switchedAt, 0);
        EXPECT_EQ(answersSince, 51);
        EXPECT_NEAR(emulator::NowSeconds() - switchedAt, 5.1, 1e-9);
    }
}

// A thread held up past the limit between two polls (a busy or suspended
// machine; here, one sleep that took 6 s) looks once more before it gives
// up, and finds the card that came back meanwhile, in either wait.
TEST_F(StateMachine, AWaitHeldUpPastItsLimitLooksOnceMoreBeforeItGivesUp) {
    for (CardMode startsIn : {CardMode::Application, CardMode::Bootloader}) {
        SCOPED_TRACE(startsIn == CardMode::Application ? "from the application" : "from the bootloader");
        Restart();
        emulator::DeviceId card = PlugCard(TestCard().Mode(startsIn));
        emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 500; });
        bool switched = false;
        int heldUp = 0;
        UpdateRun run = RunUpdate(path, BuiltInImage(1), true, [&] {
            emulator::AfterEachCall([&](const emulator::Call& call) {
                if (call.function == "WinUsb_ControlTransfer" && call.bytes.size() >= 8 &&
                    call.bytes[1] == emulator::ModelSwitchModeRequest) {
                    switched = true;
                }
                if (switched && call.function == "SleepEx") {
                    switched = false;
                    ++heldUp;
                    emulator::AdvanceMilliseconds(6000);
                }
            });
        });
        emulator::AfterEachCall(nullptr);
        EXPECT_EQ(heldUp, startsIn == CardMode::Application ? 2 : 1);
        EXPECT_EQ(run.final, UpdateState::UpdateSucceeded);
    }
}

// Back in its application, the card is asked what it runs: success only when
// that is exactly the image's version. A card that kept its old firmware says
// so at its first answer; a newer version is the card's own, not the image's.
TEST_F(StateMachine, OnlyTheImagesExactVersionIsSuccess) {
    struct Case {
        const char* what;
        uint16_t cardVersion;
        bool keepsOldFirmware;
        UpdateState final;
    } cases[] = {
        {"the image's version", 0x0110, false, UpdateState::UpdateSucceeded},
        {"a lower version", 0x0110, true, UpdateState::UpdateFailed},
        {"a higher version", 0x0130, true, UpdateState::UpdateFailed},
        {"one patch higher", 0x0122, true, UpdateState::UpdateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        emulator::DeviceId card = PlugCard(TestCard().Version(c.cardVersion));
        emulator::ChangeCard(card, [&](emulator::CardModel& model) { model.keepsOldFirmware = c.keepsOldFirmware; });
        UpdateRun run = RunUpdate(path, TestImage().Version(0x0121).Blocks({16}));
        EXPECT_EQ(run.final, c.final);
        EXPECT_EQ(emulator::CardState(card).blocks.size(), 1u);
        EXPECT_LT(run.seconds, 2.0);  // told at the first answer, not by waiting
        EXPECT_EQ(Count(Trace(), "switch1"), 1);
    }
}

TEST_F(StateMachine, AFailedOpenAfterTheBootloaderReportsIsPolledAgain) {
    emulator::DeviceId card = PlugCard();
    UpdateRun run = RunUpdate(path, BuiltInImage(1), true, [&] {
        emulator::ChangeCard(card, [](emulator::CardModel& model) {
            model.restartMilliseconds = 0;
            // Opens: the worker's (1), the first poll's identity query (2), then
            // the reopen after it (3), which is refused once.
            model.openFault = emulator::Fault{5, 2, 1};
        });
    });
    EXPECT_EQ(run.final, UpdateState::UpdateSucceeded);
    EXPECT_EQ(Trace().find("open init identity switch2 free close " + Poll + " open! " + Poll +
                           " open init identity policy start"),
              0u)
        << Trace();
}

// A request that fails ends the update at once; nothing more is sent and the
// card is never said to have been updated. Error number 0 included.
TEST_F(StateMachine, AFailedRequestEndsTheUpdate) {
    struct Case {
        const char* what;
        uint8_t request;  // 0: WinUSB initialisation
        emulator::Fault fault;
        UpdateState final;
        const char* lastWords;  // what the trace ends with
    } cases[] = {
        {"initialise before the switch", 0, {31, 0, 1}, UpdateState::UpdateFailed, "open init! close"},
        {"switch to the bootloader", 0x05, {31, 0, 1}, UpdateState::UpdateFailed, "switch2! free close"},
        {"start request", emulator::ModelStartUpdateRequest, {31}, UpdateState::UpdateFailed, "start! free close"},
        {"start request, error 0",
         emulator::ModelStartUpdateRequest,
         {0},
         UpdateState::UpdateFailed,
         "start! free close"},
        {"third block",
         emulator::ModelWriteBlockRequest,
         {121, 2, 1},
         UpdateState::UpdateFailed,
         "block block block! free close"},
        {"third block, error 0",
         emulator::ModelWriteBlockRequest,
         {0, 2, 1},
         UpdateState::UpdateFailed,
         "block block block! free close"},
        {"switch to the application", 0x05, {31, 1, 1}, UpdateState::UpdateFailed, "switch1! free close"},
        // Error 0 counts as success for the switch itself; the card did not
        // restart, so the wait runs out: never a success.
        {"switch to the bootloader, error 0", 0x05, {0, 0, 1}, UpdateState::WaitTimedOut, "identity free close"},
    };
    for (const Case& c : cases) {
        Restart();
        emulator::DeviceId card = PlugCard();
        UpdateRun run = RunUpdate(path, BuiltInImage(1), true, [&] {
            emulator::ChangeCard(card, [&](emulator::CardModel& model) {
                if (c.request == 0) {
                    model.initialiseFault = c.fault;
                } else {
                    model.requestFaults[c.request] = c.fault;
                }
            });
        });
        std::string trace = Trace();
        EXPECT_EQ(run.final, c.final) << c.what;
        EXPECT_EQ(trace.substr(trace.size() - std::string(c.lastWords).size()), c.lastWords) << c.what << ": " << trace;
        EXPECT_EQ(emulator::CardState(card).identity.firmwareVersion, 0x0110) << c.what;
        EXPECT_EQ(emulator::HandlesHeld(), 0u) << c.what;
    }
}

// The card at the path is not always the card the update began with: one
// swapped in before the worker opened it, or one that answers there when the
// card restarts. Such a card is never sent anything of the image.
TEST_F(StateMachine, OnlyThePressedCardIsWrittenAndOnlyItsNewFirmwareIsSuccess) {
    const TestCard pressed = TestCard().Serial(417).Version(0x0110);
    const TestCard otherSerial = pressed.Serial(999);
    const TestCard otherType = pressed.Type(4);
    // The same type and serial bytes, answered in 36 bytes.
    const TestCard otherForm = pressed.AnswerLength(36).UniqueText('7');
    TestCard otherId = pressed;  // the same serial number, another unique id
    otherId.uniqueId[0] = 0x42;

    enum When { BeforeTheOpen, ForTheBootloader, ForTheApplication, Never };
    struct Case {
        const char* what;
        When when;
        emulator::CardIdentity other;
        bool keepsOldFirmware;
        UpdateState final;
    } cases[] = {
        {"swapped for another serial before the open", BeforeTheOpen, otherSerial, false, UpdateState::UpdateFailed},
        {"swapped for another type before the open", BeforeTheOpen, otherType, false, UpdateState::ImageRejected},
        {"swapped for another answer form before the open", BeforeTheOpen, otherForm, false, UpdateState::UpdateFailed},
        {"swapped for another unique id before the open", BeforeTheOpen, otherId, false, UpdateState::UpdateFailed},
        {"another serial in the bootloader", ForTheBootloader, otherSerial, false, UpdateState::WaitTimedOut},
        {"another type in the bootloader", ForTheBootloader, otherType, false, UpdateState::WaitTimedOut},
        {"another answer form in the bootloader", ForTheBootloader, otherForm, false, UpdateState::WaitTimedOut},
        {"another serial in the application", ForTheApplication, otherSerial, false, UpdateState::WaitTimedOut},
        {"another type in the application", ForTheApplication, otherType, false, UpdateState::WaitTimedOut},
        {"another answer form in the application", ForTheApplication, otherForm, false, UpdateState::WaitTimedOut},
        {"the card keeps its old firmware", Never, pressed, true, UpdateState::UpdateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        emulator::DeviceId card = PlugCard(pressed);
        emulator::ChangeCard(card, [&](emulator::CardModel& model) {
            model.restartMilliseconds = 200;
            model.keepsOldFirmware = c.keepsOldFirmware;
        });
        UpdateRun run = RunUpdate(path, BuiltInImage(1), true, [&] {
            if (c.when == BeforeTheOpen) emulator::SwapCard(card, c.other);
            if (c.when == ForTheBootloader) {
                emulator::ChangeCard(card, [&](emulator::CardModel& model) { model.returnsAs = c.other; });
            }
            if (c.when == ForTheApplication) {
                emulator::AfterEachCall([&](const emulator::Call& call) {
                    if (call.function == "WinUsb_ControlTransfer" && call.bytes.size() >= 2 &&
                        call.bytes[1] == emulator::ModelStartUpdateRequest) {
                        emulator::ChangeCard(card, [&](emulator::CardModel& model) { model.returnsAs = c.other; });
                    }
                });
            }
        });
        emulator::AfterEachCall(nullptr);
        EXPECT_EQ(run.final, c.final);
        std::string trace = Trace();
        emulator::CardModel model = emulator::CardState(card);
        if (c.when == BeforeTheOpen) {
            EXPECT_EQ(trace, "open init identity free close");
            EXPECT_TRUE(model.switchRequests.empty() && model.startPayload.empty());
        }
        if (c.when == ForTheBootloader) {
            EXPECT_EQ(Count(trace, "start"), 0) << trace;
            EXPECT_EQ(Count(trace, "block"), 0) << trace;
            EXPECT_EQ(model.switchRequests, std::vector<uint8_t>{2});
        }
        EXPECT_TRUE(c.final != UpdateState::WaitTimedOut || run.seconds > 5.0) << run.seconds;
        if (c.keepsOldFirmware) {
            // Told at once, by the first answer from its application.
            EXPECT_EQ(model.blocks.size(), 5u);
            EXPECT_EQ(model.identity.firmwareVersion, 0x0110);
            EXPECT_LT(run.seconds, 1.0);
            EXPECT_EQ(trace.substr(trace.size() - Poll.size()), Poll);
        }
        EXPECT_EQ(emulator::HandlesHeld(), 0u);
    }
}

// A card that answers in 34 or 36 bytes is recognised again by what its
// answer carries, and is updated like any other.
TEST_F(StateMachine, EveryAnswerFormIsRecognisedAsTheSameCard) {
    for (uint32_t length : {ShortIdentityLength, ExtendedIdentityLength, LongIdentityLength}) {
        SCOPED_TRACE(length);
        Restart();
        TestCard identity =
            TestCard().Serial(length == LongIdentityLength ? 0 : 417).AnswerLength(length).UniqueText('C');
        identity.uniqueId[11] = 0x5A;
        emulator::DeviceId card = PlugCard(identity);
        EXPECT_EQ(RunUpdate(path, BuiltInImage(1)).final, UpdateState::UpdateSucceeded);
        EXPECT_EQ(emulator::CardState(card).identity.firmwareVersion, 0x0121);
    }
}

TEST_F(StateMachine, AFinalStateMakesNoFurtherCall) {
    PlugCard();
    for (uint32_t number : {5u, 6u, 7u, 8u, 9u, 0xFFFFFFFFu}) {
        UpdateState state = static_cast<UpdateState>(number);
        UpdateJob job{};
        job.state = state;
        emulator::ClearCallLog();
        EXPECT_FALSE(Step(job));
        EXPECT_FALSE(Step(job));
        EXPECT_EQ(job.state, state);
        EXPECT_TRUE(emulator::CallLog().empty());
    }
}

}  // namespace
