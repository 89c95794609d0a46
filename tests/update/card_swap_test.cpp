// Another card at the path, at every step of an update: the update notices
// before it sends that card anything that changes it, and never reports
// success. The swaps happen at exact calls, through the emulator's call hook.
#include <gtest/gtest.h>

#include <memory>

#include "tests/update/update_test_support.h"
#include "usb/same_card.h"

namespace {

using namespace update_test;

using CardSwap = CardFixture;

bool IsRequest(const emulator::Call& call, uint8_t request) {
    return call.function == "WinUsb_ControlTransfer" && call.bytes.size() >= 2 && call.bytes[1] == request;
}

bool IsSwitchTo(const emulator::Call& call, CardMode mode) {
    return IsRequest(call, emulator::ModelSwitchModeRequest) && call.bytes[2] == ModeByte(mode);
}

// Runs `action` once, right after the n-th call that `matches`.
void AfterCall(std::function<bool(const emulator::Call&)> matches, int n, std::function<void()> action) {
    auto seen = std::make_shared<int>(0);
    emulator::AfterEachCall([=](const emulator::Call& call) {
        if (matches(call) && ++*seen == n) action();
    });
}

// A short-form card, its id bytes all different.
TestCard Pressed() {
    TestCard card = TestCard().Serial(417).Version(0x0110);
    for (uint8_t i = 0; i < 12; ++i) card.uniqueId[i] = static_cast<uint8_t>(0x10 * i + 0x0A - i);
    return card;
}

// The pressed card's id as its 36-byte answer carries it: the characters its
// short answers decode into.
std::array<uint8_t, 24> IdText(const TestCard& card) {
    std::vector<uint8_t> answer = emulator::IdentityAnswer(card);
    CardInfo info{};
    EXPECT_TRUE(DecodeIdentity(answer.data(), static_cast<uint32_t>(answer.size()), info));
    std::array<uint8_t, 24> text{};
    std::copy(info.uniqueId, info.uniqueId + UniqueIdLength, text.begin());
    return text;
}

TEST_F(CardSwap, AtEveryStepTheOtherCardIsSentNothingAndNoSuccessIsReported) {
    enum Moment {
        BeforeTheOpen,         // the list still names the card that left
        AfterTheImageCheck,    // right after the card answered over the worker's connection
        BeforeTheReopen,       // right after the bootloader poll found the pressed card
        DuringTheBlocks,       // after the second block
        InTheBootloaderWait,   // the card that restarts never comes back; another answers
        InTheApplicationWait,  // ... the same, after the blocks
    };
    struct When {
        const char* what;
        Moment moment;
        CardMode otherMode;  // the mode the pressed card is in then: the other is ready for what comes next
        UpdateState final;
        UpdateState finalForOtherType;
    } moments[] = {
        {"before the open", BeforeTheOpen, CardMode::Application, UpdateState::UpdateFailed,
         UpdateState::ImageRejected},
        {"after the image check", AfterTheImageCheck, CardMode::Application, UpdateState::UpdateFailed,
         UpdateState::UpdateFailed},
        {"between the bootloader poll and the reopen", BeforeTheReopen, CardMode::Bootloader, UpdateState::WaitTimedOut,
         UpdateState::WaitTimedOut},
        {"during the blocks", DuringTheBlocks, CardMode::Bootloader, UpdateState::UpdateFailed,
         UpdateState::UpdateFailed},
        {"in the bootloader wait", InTheBootloaderWait, CardMode::Bootloader, UpdateState::WaitTimedOut,
         UpdateState::WaitTimedOut},
        {"in the application wait", InTheApplicationWait, CardMode::Application, UpdateState::WaitTimedOut,
         UpdateState::WaitTimedOut},
    };
    const TestCard pressed = Pressed();
    const Bytes& image = BuiltInImage(1);
    const uint16_t imageVersion = static_cast<uint16_t>(image[10] | image[11] << 8);
    // Each runs, if it is taken for ours, the image's version: only the
    // identity can tell it apart.
    TestCard otherId = pressed.Version(imageVersion);
    otherId.uniqueId[11] ^= 0x01;  // the last character
    struct Other {
        const char* what;
        TestCard card;
        bool otherType;
    } others[] = {
        {"another serial", pressed.Serial(999).Version(imageVersion), false},
        {"another type", pressed.Type(4).Version(imageVersion), true},
        {"another unique id, the same serial", otherId, false},
    };

    for (const When& when : moments) {
        for (const Other& other : others) {
            SCOPED_TRACE(std::string(other.what) + " " + when.what);
            Restart();
            emulator::DeviceId card = PlugCard(pressed);
            emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 200; });
            const TestCard newcomer = other.card.Mode(when.otherMode);
            auto swap = [card, newcomer] { emulator::SwapCard(card, newcomer); };
            bool swapped = false;
            auto swapOnce = [&swapped, swap] {
                swap();
                swapped = true;
            };

            UpdateRun run = RunUpdate(path, image, true, [&] {
                auto identity = [](const emulator::Call& c) { return IsRequest(c, emulator::ModelIdentityRequest); };
                switch (when.moment) {
                    case BeforeTheOpen:
                        swapOnce();
                        break;
                    case AfterTheImageCheck:
                        AfterCall(identity, 1, swapOnce);
                        break;
                    case BeforeTheReopen:
                        // The worker's question, then the first poll that
                        // reaches the card: it answers from its bootloader.
                        AfterCall(identity, 2, swapOnce);
                        break;
                    case DuringTheBlocks:
                        AfterCall(
                            [](const emulator::Call& c) { return IsRequest(c, emulator::ModelWriteBlockRequest); }, 2,
                            swapOnce);
                        break;
                    case InTheBootloaderWait:
                        AfterCall([](const emulator::Call& c) { return IsSwitchTo(c, CardMode::Bootloader); }, 1,
                                  swapOnce);
                        break;
                    case InTheApplicationWait:
                        AfterCall([](const emulator::Call& c) { return IsSwitchTo(c, CardMode::Application); }, 1,
                                  swapOnce);
                        break;
                }
            });
            emulator::AfterEachCall(nullptr);

            ASSERT_TRUE(swapped) << "the moment never came: " << Trace();
            EXPECT_EQ(run.final, other.otherType ? when.finalForOtherType : when.final) << Trace();
            // `card` names the newcomer now: a card of its own, which was
            // asked who it is at most.
            emulator::CardModel model = emulator::CardState(card);
            EXPECT_TRUE(model.switchRequests.empty()) << Trace();
            EXPECT_TRUE(model.startPayload.empty()) << Trace();
            EXPECT_TRUE(model.blocks.empty()) << Trace();
            EXPECT_EQ(model.identity.mode, ModeByte(when.otherMode));
            EXPECT_TRUE(run.final != UpdateState::WaitTimedOut || run.seconds > ModeWaitLimit) << run.seconds;
            EXPECT_EQ(emulator::HandlesHeld(), 0u);
        }
    }
}

// A card that answers in 36 bytes in its bootloader and in 28 in its
// application. The long form carries no serial, and it must not take the
// serial out of the rest of the update.
class LongFormBootloader : public CardFixture {
  protected:
    // Switches the card's answer form as it restarts, right after each
    // switch request it takes; then `onReturn`, if any, right after the
    // switch to the application.
    void AnswerLongInTheBootloader(emulator::DeviceId card, const TestCard& pressed,
                                   std::function<void()> onReturn = nullptr) {
        std::array<uint8_t, 24> text = IdText(pressed);
        emulator::AfterEachCall([card, text, onReturn](const emulator::Call& call) {
            if (IsSwitchTo(call, CardMode::Bootloader)) {
                emulator::ChangeCard(card, [text](emulator::CardModel& model) {
                    model.identity.answerLength = LongIdentityLength;
                    model.identity.uniqueText = text;
                });
            }
            if (IsSwitchTo(call, CardMode::Application)) {
                emulator::ChangeCard(
                    card, [](emulator::CardModel& model) { model.identity.answerLength = ShortIdentityLength; });
                if (onReturn) onReturn();
            }
        });
    }
};

TEST_F(LongFormBootloader, ThePressedCardIsUpdated) {
    const TestCard pressed = Pressed();
    emulator::DeviceId card = PlugCard(pressed);
    UpdateRun run = RunUpdate(path, BuiltInImage(1), true, [&] { AnswerLongInTheBootloader(card, pressed); });
    emulator::AfterEachCall(nullptr);
    EXPECT_EQ(run.final, UpdateState::UpdateSucceeded) << Trace();
    EXPECT_EQ(emulator::CardState(card).identity.firmwareVersion, 0x0121);
}

// Another card that matches only the long form's text (the same type and id,
// another serial) answers in the application wait, running the very version
// the image carries: it is not the card that was pressed.
TEST_F(LongFormBootloader, ACardMatchingOnlyTheLongFormIsNotTakenForOurs) {
    const TestCard pressed = Pressed();
    emulator::DeviceId card = PlugCard(pressed);
    UpdateRun run = RunUpdate(path, BuiltInImage(1), true, [&] {
        AnswerLongInTheBootloader(card, pressed,
                                  [card, pressed] { emulator::SwapCard(card, pressed.Serial(999).Version(0x0121)); });
    });
    emulator::AfterEachCall(nullptr);
    EXPECT_EQ(run.final, UpdateState::WaitTimedOut) << Trace();
    emulator::CardModel model = emulator::CardState(card);
    EXPECT_TRUE(model.switchRequests.empty() && model.startPayload.empty() && model.blocks.empty());
}

}  // namespace
