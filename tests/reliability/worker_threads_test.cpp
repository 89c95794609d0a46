// The update worker on its own thread (the emulator's CreateThread starts a
// real one) while the user-interface side goes on handling the main window's
// messages: device changes that rescan, selection changes and presses of the
// button. Built in the tsan preset too, where any data race between the two
// threads is a report and fails the test. Whatever the interleaving, rescans
// never overlap, and the worker's closing rescan selects the updated card.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "platform/controls.h"
#include "platform/window.h"
#include "tests/app/main_window_fixture.h"
#include "update/update_state_text.h"

namespace {

using namespace app_test;

bool IsFinal(const std::u16string& status) {
    for (uint32_t number = 0; IsUpdateState(static_cast<UpdateState>(number)); ++number) {
        UpdateState state = static_cast<UpdateState>(number);
        if (IsFinalState(state) && status == UpdateStateText(state)) return true;
    }
    return false;
}

// The most device information sets held at once: each rescan holds one from
// its first enumeration step to its end, so two mean two rescans overlapped.
int MostScansAtOnce() {
    int open = 0, most = 0;
    for (const std::string& name : emulator::CallNames()) {
        if (name == "SetupDiGetClassDevsW") most = std::max(most, ++open);
        if (name == "SetupDiDestroyDeviceInfoList") --open;
    }
    return most;
}

class WorkerThreads : public MainWindowTest {
  protected:
    // One update on the worker's thread, the user-interface side busy beside
    // it until the worker has ended and a little after.
    void RunRound(int round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Restart();
        emulator::InstallBuiltInImages();
        // The card to update, and two others without a built-in image (type
        // 2), one of which comes and goes; the updated card sits between them
        // so that rows above and below it change.
        emulator::DeviceId comer = Plug(u"comes-and-goes", TestCard().Type(2).Serial(11));
        emulator::DeviceId target =
            Plug(u"target", TestCard().Serial(417).Mode(round % 3 == 0 ? CardMode::Bootloader : CardMode::Application));
        Plug(u"stays", TestCard().Type(2).Serial(12));
        emulator::ChangeCard(target,
                             [round](emulator::CardModel& model) { model.restartMilliseconds = 100 * (round % 5); });
        window = CreateMainWindow();
        ASSERT_NE(window, nullptr);
        emulator::UserSelectsRow(Window(ControlRow::CardCombo), 1);
        ASSERT_TRUE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));
        emulator::ClearCallLog();

        // The user presses all along, and picks other rows once the worker has
        // taken its card (before that, the row chosen is the card to update);
        // while the update runs neither may change anything. Both stop once the
        // card is switched back to its application, so that the closing
        // rescan's choice of row is the last word: the worker waits there until
        // the user has stopped.
        std::atomic<bool> workerHasCard{false}, workerEnding{false}, userStopped{false};
        const platform::Handle status = Window(ControlRow::StatusLine);
        const std::u16string targetPath = emulator::CardPath(u"target");
        // However the round ends, the worker is let go and waited for before
        // what the hook refers to goes away.
        struct Finish {
            std::atomic<bool>& userStopped;
            ~Finish() {
                userStopped.store(true);
                emulator::JoinThreads();
                emulator::AfterEachCall(nullptr);
            }
        } finish{userStopped};
        emulator::AfterEachCall([&](const emulator::Call& call) {
            // While the update runs, the user-interface side opens no card: the
            // first open is the worker's.
            if (call.function == "CreateFileW" && call.text == targetPath) workerHasCard.store(true);
            if (call.function != "SetWindowTextW" || call.handle != reinterpret_cast<uintptr_t>(status) ||
                call.text != u"Switching Card to Application" || workerEnding.exchange(true)) {
                return;
            }
            while (!userStopped.load()) std::this_thread::yield();
        });

        platform::SendMessageW(Window(ControlRow::UpdateButton), platform::BM_CLICK, 0, 0);
        ASSERT_EQ(emulator::ThreadsStarted(), 1u);

        // Until the worker has shown its outcome and let go of the window,
        // then as long again: its closing rescan runs in that time.
        bool plugged = true;
        int afterwards = -1;
        for (int i = 0; afterwards != 0; ++i) {
            std::u16string shown = emulator::WindowText(status);
            if (workerEnding.load() || IsFinal(shown)) {
                userStopped.store(true);
            } else {
                if (workerHasCard.load()) emulator::UserSelectsRow(Window(ControlRow::CardCombo), i % 3);
                SendClick();
            }
            if (plugged) {
                emulator::Unplug(comer);
            } else {
                emulator::Plug(comer);
            }
            plugged = !plugged;
            platform::SendMessageW(window, platform::WM_DEVICECHANGE, platform::DBT_DEVNODES_CHANGED, 0);
            if (afterwards < 0 && IsFinal(shown) && updateBusy.load() == 0) afterwards = i + 1;
            if (afterwards > 0) --afterwards;
            ASSERT_LT(i, 1'000'000) << "the update never ended";
        }
        emulator::JoinThreads();
        emulator::AfterEachCall(nullptr);

        EXPECT_EQ(emulator::ThreadsStarted(), 1u) << "a press during the update started a second one";
        EXPECT_EQ(Text(ControlRow::StatusLine), u"Firmware Update Successful");
        EXPECT_EQ(MostScansAtOnce(), 1);
        EXPECT_EQ(emulator::HandlesHeld(), 0u);

        // A last device change with everything settled changes nothing but the
        // row of the card that comes and goes; the updated card stays selected.
        emulator::Plug(comer);
        platform::SendMessageW(window, platform::WM_DEVICECHANGE, platform::DBT_DEVNODES_CHANGED, 0);
        std::vector<std::u16string> rows = Rows();
        ASSERT_GE(Selected(), 0);
        EXPECT_EQ(rows[static_cast<size_t>(Selected())], u"MorvA7 (417)");
        EXPECT_EQ(emulator::CardState(target).identity.firmwareVersion,
                  static_cast<uint16_t>(FindNewestImage(1)->version));
        EXPECT_EQ(Text(ControlRow::ModeValue), u"Application");
        EXPECT_TRUE(emulator::WindowEnabled(Window(ControlRow::CardCombo)));
        EXPECT_TRUE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));

        ReleaseCatalogue();
        ReleaseCardList(cardList);
        EXPECT_EQ(emulator::HeapBlocksHeld(), 0u);
    }

    // A click as the button's parent receives it, also while the button is
    // disabled: Wine delivers those, and the command must hold them off.
    void SendClick() {
        uintptr_t command = uintptr_t{platform::BN_CLICKED} << 16;
        platform::SendMessageW(window, platform::WM_COMMAND, command,
                               reinterpret_cast<intptr_t>(Window(ControlRow::UpdateButton)));
    }
};

TEST_F(WorkerThreads, TheUserInterfaceGoesOnWhileTheWorkerUpdates) {
    for (int round = 0; round < 12; ++round) RunRound(round);
}

}  // namespace
