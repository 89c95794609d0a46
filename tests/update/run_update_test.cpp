// The engine driven through its progress interface, as a front end drives it.
#include <string>
#include <vector>

#include "tests/update/update_test_support.h"
#include "update/elapsed_timer.h"
#include "update/run_update.h"
#include "update/update_progress.h"

namespace {

using namespace update_test;

// Everything the engine told, one word each: a state's number, "s/t" for
// blocks, "end<state>" for the final state.
class RecordedProgress : public UpdateProgress {
  public:
    std::vector<std::string> events;
    uint32_t polls = 0;  // steps that stayed in their state
    void StageContinues(UpdateState) override { ++polls; }
    void StageEntered(UpdateState state) override { events.push_back(Number(state)); }
    void BlocksSent(uint32_t sent, uint32_t total) override {
        events.push_back(std::to_string(sent) + "/" + std::to_string(total));
    }
    void Finished(UpdateState state) override { events.push_back("end" + Number(state)); }

  private:
    static std::string Number(UpdateState state) { return std::to_string(static_cast<uint32_t>(state)); }
};

class RunUpdateTest : public CardFixture {
  protected:
    // The card plugged in and listed.
    CardEntry PlugListed(const emulator::CardIdentity& identity) {
        PlugCard(identity);
        return Listed(path);
    }
};

TEST_F(RunUpdateTest, TellsEachStageOnceEachBlockAndTheEndLast) {
    const struct {
        const char* name;
        CardMode mode;
        std::function<void(emulator::CardModel&)> fault;
        UpdateState outcome;
        std::vector<std::string> events;
        uint32_t polls;  // at least: each wait for the card polls every 100 ms
    } cases[] = {
        {"from the application",
         CardMode::Application,
         [](emulator::CardModel&) {},
         UpdateState::UpdateSucceeded,
         {"1", "2", "3", "1/3", "2/3", "3/3", "4", "end5"},
         8},
        {"from the bootloader",
         CardMode::Bootloader,
         [](emulator::CardModel&) {},
         UpdateState::UpdateSucceeded,
         {"2", "3", "1/3", "2/3", "3/3", "4", "end5"},
         4},
        {"a block refused",
         CardMode::Bootloader,
         [](emulator::CardModel& m) {
             m.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 1, 1};
         },
         UpdateState::UpdateFailed,
         {"2", "3", "1/3", "end8"},
         0},
        {"never back",
         CardMode::Application,
         [](emulator::CardModel& m) { m.neverReturns = true; },
         UpdateState::WaitTimedOut,
         {"1", "end7"},
         45},
    };
    Bytes image = TestImage().Version(0x0130).Blocks({16, 32, 8});
    for (const auto& c : cases) {
        Restart();
        CardEntry card = PlugListed(TestCard().Mode(c.mode));
        emulator::ChangeCard(0, c.fault);
        RecordedProgress progress;
        EXPECT_EQ(RunUpdate(&card, image.data(), static_cast<uint32_t>(image.size()), progress), c.outcome) << c.name;
        EXPECT_EQ(progress.events, c.events) << c.name;
        EXPECT_GE(progress.polls, c.polls) << c.name;
    }
}

TEST_F(RunUpdateTest, AnImageForAnotherTypeEndsBeforeTheCardHearsAnything) {
    CardEntry card = PlugListed(TestCard());
    Bytes image = TestImage().Type(4).Version(0x0130).Blocks({16});
    emulator::ClearCallLog();
    RecordedProgress progress;
    EXPECT_EQ(RunUpdate(&card, image.data(), static_cast<uint32_t>(image.size()), progress),
              UpdateState::ImageRejected);
    EXPECT_EQ(progress.events, (std::vector<std::string>{"end6"}));
    EXPECT_EQ(Trace().find("switch"), std::string::npos) << Trace();
}

// The end is told while the card is still held, as the window has always
// shown it: a front end that reports the end learns it before the engine
// lets go of the card, whatever it does with it then.
TEST_F(RunUpdateTest, TellsTheEndBeforeItLetsGoOfTheCard) {
    class HandlesAtTheEnd : public UpdateProgress {
      public:
        size_t held = 0;
        void Finished(UpdateState) override { held = emulator::HandlesHeld(); }
    };
    // A block refused: the update ends with its connection open.
    CardEntry card = PlugListed(TestCard().InBootloader());
    emulator::ChangeCard(0, [](emulator::CardModel& m) {
        m.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 1, 1};
    });
    Bytes image = TestImage().Version(0x0130).Blocks({16, 32});
    HandlesAtTheEnd progress;
    EXPECT_EQ(RunUpdate(&card, image.data(), static_cast<uint32_t>(image.size()), progress), UpdateState::UpdateFailed);
    EXPECT_EQ(progress.held, 2u) << "the card's file and WinUSB handles";
    EXPECT_EQ(emulator::HandlesHeld(), 0u);
}

// Told of the card's answer in its application, whatever the update makes of
// it, and only of the card being updated.
TEST_F(RunUpdateTest, TellsWhatTheUpdatedCardRunsWhenItComesBack) {
    class Returned : public UpdateProgress {
      public:
        std::vector<CardInfo> answers;
        void CardReturned(const CardInfo& answer) override { answers.push_back(answer); }
    };
    Bytes image = TestImage().Version(0x0130).Blocks({16});
    for (bool keepsOld : {false, true}) {
        SCOPED_TRACE(keepsOld ? "kept its old firmware" : "took the image");
        Restart();
        CardEntry card = PlugListed(TestCard().Version(0x0110));
        emulator::ChangeCard(0, [&](emulator::CardModel& m) { m.keepsOldFirmware = keepsOld; });
        Returned progress;
        EXPECT_EQ(RunUpdate(&card, image.data(), static_cast<uint32_t>(image.size()), progress),
                  keepsOld ? UpdateState::UpdateFailed : UpdateState::UpdateSucceeded);
        ASSERT_EQ(progress.answers.size(), 1u);
        EXPECT_EQ(progress.answers[0].firmwareVersion, keepsOld ? 0x0110 : 0x0130);
        EXPECT_EQ(progress.answers[0].serialNumber, 417u);
    }
    // Another card answering in the application wait is not the one returned.
    Restart();
    CardEntry card = PlugListed(TestCard());
    emulator::ChangeCard(0, [](emulator::CardModel& m) { m.restartMilliseconds = 0; });
    emulator::AfterEachCall([](const emulator::Call& call) {
        if (call.function == "WinUsb_ControlTransfer" && call.bytes.size() >= 3 &&
            call.bytes[1] == emulator::ModelSwitchModeRequest && call.bytes[2] == ModeByte(CardMode::Application)) {
            emulator::SwapCard(0, TestCard().Serial(999).Version(0x0130));
        }
    });
    Returned progress;
    EXPECT_EQ(RunUpdate(&card, image.data(), static_cast<uint32_t>(image.size()), progress), UpdateState::WaitTimedOut);
    emulator::AfterEachCall(nullptr);
    EXPECT_TRUE(progress.answers.empty());
}

}  // namespace
