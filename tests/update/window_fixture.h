// A main window's controls, the built-in catalogue and emulated cards, for
// tests of the Update command and its worker.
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
#include "firmware/catalogue.h"
#include "tests/update/update_test_support.h"
#include "usb/card_list.h"

namespace update_test {

class WindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        emulator::Reset();
        ResetWindowState();
        counterFrequency = 0;
        pendingImage = PendingImage{};
        platform::Handle main = emulator::MakeWindow(u"FwUpdaterMain", u"", nullptr, 0);
        mainWindow = main;
        for (ControlSpec& row : ControlTable) {
            row.window = emulator::MakeWindow(row.className, row.text != nullptr ? row.text : u"", main, row.style);
        }
        emulator::InstallBuiltInImages();
        LoadCatalogue();
        cardList = CardList{nullptr, 0, 0};
    }

    void TearDown() override {
        emulator::JoinThreads();
        EXPECT_EQ(emulator::HandlesHeld(), 0u) << "a handle was left open";
        EXPECT_EQ(emulator::ReleaseOrderViolations(), 0u);
        ReleaseCatalogue();
        ReleaseCardList(cardList);
        EXPECT_EQ(emulator::HeapBlocksHeld(), 0u) << "a heap block was left behind";
    }

    // A fresh start inside one test, for tables of cases; what the last case
    // left behind is checked first.
    void Restart() {
        TearDown();
        SetUp();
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

    platform::Handle Window(ControlRow row) { return ControlTable[row].window; }
    std::u16string Text(ControlRow row) { return emulator::WindowText(Window(row)); }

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

    size_t CallsTo(const std::string& function) {
        size_t count = 0;
        for (const std::string& name : emulator::CallNames()) count += name == function;
        return count;
    }
};

}  // namespace update_test
