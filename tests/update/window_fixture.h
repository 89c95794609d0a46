// The window variant of the emulator fixture (tests/support/window_fixture.h)
// for tests of the Update command and its worker: the main window's controls
// made from the control table, the built-in catalogue loaded, nothing pending
// for an update, and the steps a user takes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/card_panel.h"
#include "app/pending_image.h"
#include "app/update_command.h"
#include "app/update_worker.h"
#include "app/window_state.h"
#include "emulator/windows/emulated_windows.h"
#include "emulator/windows/registry_dialogs.h"
#include "tests/support/window_fixture.h"
#include "tests/update/update_test_support.h"
#include "update/elapsed_timer.h"

namespace update_test {

class WindowFixture : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        counterFrequency = 0;
        pendingImage = PendingImage{};
        MakeControlWindows();
        LoadBuiltInCatalogue();
    }

    // Lists the cards plugged in, as the window does when it is created.
    void ListCards() {
        RescanCards();
        emulator::ClearCallLog();
    }

    // Presses the button and waits for the worker it started, if any.
    void Press() {
        UpdateCommand();
        emulator::JoinThreads();
    }

    // Every text written into the status line, in order, repeats folded.
    std::vector<std::u16string> StatusTexts() {
        std::vector<std::u16string> texts;
        for (const emulator::Call& call : emulator::CallLog()) {
            if (call.function != "SetWindowTextW" ||
                call.handle != reinterpret_cast<uintptr_t>(Window(ControlRow::StatusLine))) {
                continue;
            }
            if (texts.empty() || texts.back() != call.text) texts.push_back(call.text);
        }
        return texts;
    }
};

}  // namespace update_test
