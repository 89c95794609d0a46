#include <algorithm>

#include "tests/update/window_fixture.h"

#include "emulator/cards/card_wire.h"
#include "emulator/emulator.h"
#include "platform/controls.h"

namespace {

using namespace update_test;

using UpdateWorkerTest = WindowFixture;

TEST_F(UpdateWorkerTest, ShowsEveryStageAndSelectsTheUpdatedCardAgain) {
    Plug(u"a", TestCard().Type(4).Serial(100).Version(0x0100));
    emulator::DeviceId card = Plug(u"b", TestCard().Serial(200));
    ListCards();
    emulator::UserSelectsRow(Window(ControlRow::CardCombo), 1);
    emulator::ClearCallLog();
    Press();

    EXPECT_EQ(StatusTexts(), (std::vector<std::u16string>{
                                 u"", u"Switching Card to Bootloader", u"Start Firmware Update", u"Loading Firmware",
                                 u"Switching Card to Application", u"Firmware Update Successful"}));
    bool wroteBootloader = false;
    for (const emulator::Call& call : emulator::CallLog()) {
        if (call.function == "SetWindowTextW" &&
            call.handle == reinterpret_cast<uintptr_t>(Window(ControlRow::ModeValue))) {
            wroteBootloader |= call.text == u"Bootloader";
        }
    }
    EXPECT_TRUE(wroteBootloader);

    // Listed afresh, the updated card selected by its serial, its new version shown.
    EXPECT_EQ(emulator::ComboRows(Window(ControlRow::CardCombo)),
              (std::vector<std::u16string>{u"MorvB9 (100)", u"MorvA7 (200)"}));
    EXPECT_EQ(emulator::ComboSelection(Window(ControlRow::CardCombo)), 1);
    EXPECT_EQ(Text(ControlRow::CurrentValue), u"v1.2.1");
    EXPECT_EQ(Text(ControlRow::ModeValue), u"Application");
    EXPECT_TRUE(emulator::WindowEnabled(Window(ControlRow::CardCombo)));
    EXPECT_TRUE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));
    EXPECT_EQ(updateBusy.load(), 0);
    EXPECT_FALSE(CardToReselectPending());
    EXPECT_EQ(emulator::CardState(card).identity.firmwareVersion, 0x0121);
}

TEST_F(UpdateWorkerTest, ACardInItsBootloaderStartsWithTheStartRequest) {
    Plug(u"a", TestCard().InBootloader());
    ListCards();
    Press();
    std::vector<std::u16string> texts = StatusTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], u"Start Firmware Update");
    EXPECT_EQ(texts.back(), u"Firmware Update Successful");
}

// Serial number 0 is a card's serial like any other.
TEST_F(UpdateWorkerTest, ACardWithSerialZeroIsSelectedAgain) {
    Plug(u"a", TestCard().Type(4).Serial(100).Version(0x0100));
    Plug(u"b", TestCard().Serial(0));
    ListCards();
    emulator::UserSelectsRow(Window(ControlRow::CardCombo), 1);
    Press();
    EXPECT_EQ(StatusTexts().back(), u"Firmware Update Successful");
    EXPECT_EQ(emulator::ComboSelection(Window(ControlRow::CardCombo)), 1);
    EXPECT_EQ(Text(ControlRow::CurrentValue), u"v1.2.1");
}

// Two cards that were given the same serial number: the one updated is
// selected again, not the other one with its old version under the success.
TEST_F(UpdateWorkerTest, OfTwoCardsWithOneSerialTheUpdatedOneIsSelectedAgain) {
    emulator::CardIdentity twin = TestCard().Serial(500);
    emulator::DeviceId first = Plug(u"a", twin);
    twin.uniqueId[0] = 0x77;
    Plug(u"b", twin);
    ListCards();
    Press();
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Firmware Update Successful");
    EXPECT_EQ(emulator::CardState(first).identity.firmwareVersion, 0x0121);
    EXPECT_EQ(emulator::ComboSelection(Window(ControlRow::CardCombo)), 0);
    EXPECT_EQ(Text(ControlRow::CurrentValue), u"v1.2.1");
}

// The stage's mode text is written as the start stage begins, before its
// request is known to be taken.
TEST_F(UpdateWorkerTest, TheModeReadsBootloaderOnceTheStartStageBeginsEvenWhenTheStartFails) {
    emulator::DeviceId card = Plug(u"a");
    ListCards();
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        model.requestFaults[emulator::ModelStartUpdateRequest] = emulator::Fault{31};
    });
    Press();
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Update Failed");
    // Between the start stage's text and the failure's: the closing rescan
    // shows the card in its bootloader too, so only the order tells.
    std::vector<std::u16string> seen;
    for (const emulator::Call& call : emulator::CallLog()) {
        if (call.function != "SetWindowTextW") continue;
        if (call.handle == reinterpret_cast<uintptr_t>(Window(ControlRow::StatusLine)))
            seen.push_back(u"status " + call.text);
        if (call.handle == reinterpret_cast<uintptr_t>(Window(ControlRow::ModeValue)))
            seen.push_back(u"mode " + call.text);
    }
    auto start = std::find(seen.begin(), seen.end(), u"status Start Firmware Update");
    auto failed = std::find(start, seen.end(), u"status Update Failed");
    ASSERT_NE(failed, seen.end());
    EXPECT_NE(std::find(start, failed, u"mode Bootloader"), failed);
    EXPECT_EQ(emulator::CardState(card).blocks.size(), 0u);
}

// A card that took every block but still runs its old firmware afterwards.
TEST_F(UpdateWorkerTest, ACardThatKeepsItsOldFirmwareIsNoSuccess) {
    emulator::DeviceId card = Plug(u"a");
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.keepsOldFirmware = true; });
    ListCards();
    Press();
    EXPECT_EQ(StatusTexts().back(), u"Update Failed");
    EXPECT_EQ(emulator::CardState(card).blocks.size(), 5u);
    EXPECT_EQ(emulator::ComboSelection(Window(ControlRow::CardCombo)), 0);
    EXPECT_EQ(Text(ControlRow::CurrentValue), u"v1.1.0");
}

// The list's record of a card can be older than the card at its path: one
// swapped before the notification was handled, or while the file dialog was
// open. The card there is asked, and gets nothing that is not for it.
TEST_F(UpdateWorkerTest, ACardSwappedAtThePathGetsNothing) {
    const Bytes typeTwo = TestImage().Type(2).Version(0x0200).Blocks({64});
    struct Case {
        const char* what;
        bool duringDialog;
        emulator::CardIdentity listed, newcomer;
        std::u16string status;
    } cases[] = {
        {"built-in image, swapped before the press", false, TestCard().Serial(10), TestCard().Type(4).Serial(999),
         u"Error Invalid Firmware for Card"},
        {"a file, swapped while the dialog is open", true, TestCard().Type(2).Serial(20), TestCard().Type(5).Serial(21),
         u"Error Invalid Firmware for Card"},
        {"a file, swapped for a card of its type", true, TestCard().Type(2).Serial(20), TestCard().Type(2).Serial(22),
         u"Update Failed"},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) Restart();
        first = false;
        emulator::DeviceId card = Plug(u"a", c.listed);
        ListCards();
        emulator::CardIdentity newcomer = c.newcomer;
        auto swap = [card, newcomer] { emulator::SwapCard(card, newcomer); };
        if (c.duringDialog) {
            emulator::AddFile(u"C:\\fw\\two.mvpk", typeTwo);
            emulator::AnswerNextFileDialog({true, u"C:\\fw\\two.mvpk"});
            emulator::WhileFileDialogOpen(swap);
            emulator::HoldKey(platform::VK_MENU, true);
        } else {
            swap();
        }
        Press();
        emulator::HoldKey(platform::VK_MENU, false);
        EXPECT_EQ(Text(ControlRow::StatusLine), c.status);
        emulator::CardModel model = emulator::CardState(card);
        EXPECT_TRUE(model.switchRequests.empty() && model.startPayload.empty() && model.blocks.empty());
        // Listed afresh, the newcomer shows as what it is.
        EXPECT_EQ(emulator::ComboRows(Window(ControlRow::CardCombo)).size(), 1u);
        EXPECT_EQ(Text(ControlRow::StatusLine), c.status);
    }
}

TEST_F(UpdateWorkerTest, ACardThatDoesNotComeBackLeavesNothingSelected) {
    emulator::DeviceId card = Plug(u"a");
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.neverReturns = true; });
    ListCards();
    Press();
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Timeout while Waiting for Card");
    EXPECT_TRUE(emulator::ComboRows(Window(ControlRow::CardCombo)).empty());
    EXPECT_EQ(emulator::ComboSelection(Window(ControlRow::CardCombo)), -1);
    EXPECT_EQ(Text(ControlRow::ModeValue), u"Application");  // the fields keep their texts
    EXPECT_FALSE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));
    EXPECT_TRUE(emulator::WindowEnabled(Window(ControlRow::CardCombo)));

    // A later rescan that finds the card lists and selects it.
    emulator::Unplug(card);
    emulator::Plug(card);
    RescanCards();
    EXPECT_EQ(emulator::ComboSelection(Window(ControlRow::CardCombo)), 0);
    EXPECT_EQ(Text(ControlRow::ModeValue), u"Bootloader");
    EXPECT_TRUE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));
}

TEST_F(UpdateWorkerTest, ACardThatCannotBeOpenedIsNotUpdated) {
    emulator::DeviceId card = Plug(u"a");
    ListCards();
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.openFault = emulator::Fault{5, 0, 1}; });
    Press();
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Error Invalid Firmware for Card");
    EXPECT_EQ(emulator::CardState(card).switchRequests.size(), 0u);
}

TEST_F(UpdateWorkerTest, WhileItRunsRescansAndSelectionChangesWait) {
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(7));
    ListCards();
    // The command raises updateBusy before the worker runs: the UI side's
    // rescans and refreshes do nothing until the worker's own last rescan.
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 300; });
    UpdateCommand();
    RescanCards();
    RefreshCardDetails();
    emulator::JoinThreads();
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Firmware Update Successful");
    EXPECT_EQ(emulator::ComboRows(Window(ControlRow::CardCombo)), (std::vector<std::u16string>{u"MorvA7 (7)"}));
    EXPECT_EQ(emulator::ComboSelection(Window(ControlRow::CardCombo)), 0);
}

TEST(StatusTexts, OtherValuesLeaveTheLineAsItIs) {
    emulator::Reset();
    ResetWindowState();
    ControlTable[ControlRow::StatusLine].window = emulator::MakeWindow(u"Static", u"before");
    ShowUpdateState(static_cast<UpdateState>(9));
    EXPECT_EQ(emulator::WindowText(ControlTable[ControlRow::StatusLine].window), u"before");
    ShowUpdateState(UpdateState::WaitTimedOut);
    EXPECT_EQ(emulator::WindowText(ControlTable[ControlRow::StatusLine].window), u"Timeout while Waiting for Card");
}

}  // namespace

namespace {

using namespace update_test;

using UpdateHandover = WindowFixture;

// The card updated is the one selected when the button was pressed, even if
// the selection moves before the worker's thread gets going.
TEST_F(UpdateHandover, TheWorkerUpdatesTheCardThePressWasFor) {
    emulator::DeviceId pressed = Plug(u"a", TestCard().Serial(100));
    emulator::DeviceId other = Plug(u"b", TestCard().Serial(200));
    ListCards();
    platform::Handle combo = Window(ControlRow::CardCombo);
    emulator::AfterEachCall([combo](const emulator::Call& call) {
        if (call.function == "CreateThread") emulator::UserSelectsRow(combo, 1);
    });
    Press();
    EXPECT_EQ(emulator::CardState(pressed).blocks.size(), 5u);
    EXPECT_TRUE(emulator::CardState(other).blocks.empty());
    EXPECT_EQ(emulator::ComboSelection(combo), 0);  // reselected by its serial
}

// The worker's closing rescan runs after updateBusy has dropped; a press in
// that moment (once the refresh has enabled the button) starts no second worker.
TEST_F(UpdateHandover, APressDuringTheClosingRescanStartsNothing) {
    Plug(u"a");
    ListCards();
    platform::Handle button = Window(ControlRow::UpdateButton);
    bool pressedAgain = false;
    emulator::AfterEachCall([&](const emulator::Call& call) {
        if (call.function == "EnableWindow" && call.handle == reinterpret_cast<uintptr_t>(button) && call.value == 1 &&
            updateBusy.load() == 0 && !pressedAgain) {
            pressedAgain = true;
            UpdateCommand();
        }
    });
    Press();
    EXPECT_TRUE(pressedAgain);
    EXPECT_EQ(emulator::ThreadsStarted(), 1u);
    EXPECT_EQ(workerRunning.load(), 0);
}

}  // namespace

namespace {

using namespace update_test;

using StatusWhileWaiting = WindowFixture;

// While the card restarts, every poll writes the stage's text again: the
// status line is rewritten about every 100 ms, not only when the stage changes.
TEST_F(StatusWhileWaiting, EveryPollWritesTheStageAgain) {
    emulator::DeviceId card = Plug(u"a");
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 500; });
    ListCards();
    Press();
    size_t writes = 0;
    for (const emulator::Call& call : emulator::CallLog()) {
        writes += call.function == "SetWindowTextW" &&
                  call.handle == reinterpret_cast<uintptr_t>(Window(ControlRow::StatusLine)) &&
                  call.text == u"Switching Card to Bootloader";
    }
    EXPECT_GE(writes, 5u);
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Firmware Update Successful");
}

}  // namespace
