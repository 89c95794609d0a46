/*
 * Runs the program from start-up to exit code against the emulated Windows and checks the title,
 * the window, the message loop and the clean-up. AppMain returns only when its loop ends or
 * start-up fails, so input is arranged beforehand in a WhenQueueEmpty callback, which posts a
 * message when the loop has run dry. What happened is then read from the call log, the message
 * boxes and the program's globals.
 */
#include "app/app_main.h"

#include <gtest/gtest.h>

#include <string>

#include "app/exit_table.h"
#include "app/window_title.h"
#include "main_window_fixture.h"
#include "text/text_buffer.h"

namespace {

using namespace app_test;

// Goes by the length and not by a terminating 0, so a title that is not terminated yet can be read
// too.
std::u16string Title() { return std::u16string(WindowTitle.units, WindowTitle.length); }

// Starts each test with an empty title and the shipped version resource; a test then alters only
// what it is about.
class AppMainTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WindowTitle.length = 0;
        emulator::SetVersionResource(emulator::ShippedVersionResource());
    }
    // AppMain with the user closing the window once the loop has nothing left.
    int32_t RunAndClose() {
        // Set before AppMain, which does not return while its loop runs. The checks keep a close
        // from being posted when there is no window yet or no longer.
        emulator::WhenQueueEmpty([] {
            if (mainWindow != nullptr && emulator::WindowExists(mainWindow)) {
                emulator::PostQueuedMessage(mainWindow, platform::WM_CLOSE, 0, 0);
            }
        });
        return AppMain(emulator::ProgramModule(), platform::SW_SHOWDEFAULT);
    }
};

TEST_F(AppMainTest, TheShippedVersionGivesTheTitleAndClosingEndsWithZero) {
    EXPECT_EQ(RunAndClose(), 0);
    EXPECT_EQ(Title(), u"Morvane Firmware Updater v1.1.0");
    EXPECT_EQ(WindowTitle.units[WindowTitle.length], 0);
    // The list and the catalogue outlive the loop and may hold one block each; a block beyond
    // those would be a leak, such as the version resource left unfreed.
    EXPECT_EQ(emulator::HeapBlocksHeld(), 0u + (cardList.items != nullptr) + (firmwareCatalogue.items != nullptr));
    EXPECT_TRUE(emulator::MessageBoxes().empty());

    // The string table is named in lower case; the key asked for is upper case.
    bool askedUpperCase = false;
    for (const emulator::Call& call : emulator::CallLog()) {
        if (call.function == "VerQueryValueW" && call.text == u"\\StringFileInfo\\000904B0\\ProductName") {
            askedUpperCase = call.ok;
        }
    }
    EXPECT_TRUE(askedUpperCase);
}

TEST_F(AppMainTest, TheWindowIsCreatedAsTheProgramsOwnAndShown) {
    // The checks run inside the loop because the window is gone once AppMain returns.
    emulator::WhenQueueEmpty([] {
        EXPECT_EQ(emulator::WindowText(mainWindow), u"Morvane Firmware Updater v1.1.0");
        EXPECT_EQ(emulator::WindowStyle(mainWindow) & ~platform::WS_VISIBLE, MainStyle);
        EXPECT_EQ(emulator::WindowClass(mainWindow), u"FwUpdaterMain");
        EXPECT_TRUE(emulator::WindowVisible(mainWindow));
        EXPECT_EQ(emulator::ClientRect(mainWindow), (emulator::WindowRect{0, 0, 380, 176}));
        emulator::PostQueuedMessage(mainWindow, platform::WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(AppMain(emulator::ProgramModule(), platform::SW_SHOWDEFAULT), 0);
    for (const emulator::Call& call : emulator::CallLog()) {
        if (call.function == "InitCommonControlsEx") {
            // 0xFF for the Win95 classes and 0x4000 for the standard ones; the 8 below is the size
            // of the structure, two fields of four bytes.
            EXPECT_EQ(call.value, 0x40FFu);
            EXPECT_EQ(emulator::CallArguments(call), std::vector<int64_t>{8});
        }
        if (call.function == "RegisterClassExW") {
            EXPECT_EQ(call.value, 3u);  // CS_HREDRAW | CS_VREDRAW
            EXPECT_EQ(call.text, u"FwUpdaterMain");
        }
        if (call.function == "ShowWindow") {
            EXPECT_EQ(call.value, 10u);
        }
    }
}

// The title is the product name under the first translation, then a v and three numbers of the
// product version. A missing name ends it before the version, while a missing fixed block only
// drops the version.
TEST_F(AppMainTest, TitlesFromVersionBlocks) {
    struct Case {
        const char* what;
        std::optional<emulator::VersionResource> resource;
        std::u16string title;
    };
    auto shipped = emulator::ShippedVersionResource();
    auto noFixed = shipped;
    noFixed.hasFixedInfo = false;
    auto big = shipped;
    // The high and low halves give 65535 and 2, then 3 and 4; the title stops after the 3.
    big.productVersionMS = 0xFFFF0002;
    big.productVersionLS = 0x00030004;
    auto otherTranslation = shipped;
    // The first pair becomes the key 040704e4, in hex. The shipped name is still there under the
    // second pair, where 1200 is 0x04B0, but must not be used.
    otherTranslation.translations = {{0x0407, 0x04E4}, {0x0009, 1200}};
    otherTranslation.strings.push_back({u"040704e4\\ProductName", u"Aktualisierer"});
    auto noTranslation = shipped;
    noTranslation.translations.clear();
    auto emptyName = shipped;
    // An empty name counts as found, so the version still follows it; without the entry, as in the
    // next case, there is no title.
    emptyName.strings = {{u"000904b0\\ProductName", u""}};
    auto noName = shipped;
    noName.strings = {{u"000904b0\\FileVersion", u"1.1.0.0"}};
    const Case cases[] = {
        {"shipped", shipped, u"Morvane Firmware Updater v1.1.0"},
        {"no version resource", std::nullopt, u""},
        {"no fixed information", noFixed, u"Morvane Firmware Updater"},
        {"16-bit numbers, the fourth left out", big, u"Morvane Firmware Updater v65535.2.3"},
        {"the first translation", otherTranslation, u"Aktualisierer v1.1.0"},
        {"no translation", noTranslation, u""},
        {"an empty name", emptyName, u" v1.1.0"},
        {"no name", noName, u""},
    };
    for (const Case& c : cases) {
        emulator::SetVersionResource(c.resource);
        WindowTitle.length = 0;
        BuildWindowTitle(WindowTitle, emulator::ProgramModule());
        EXPECT_EQ(Title(), c.title) << c.what;
        EXPECT_EQ(emulator::HeapBlocksHeld(), 0u) << c.what;
    }
}

// Fails the path of the program's file, then the read into the block, then the block's allocation;
// a failed step must keep the later calls from being made.
TEST_F(AppMainTest, EachFailingStepEndsTheTitleAndFreesTheBlock) {
    emulator::FailModuleFileName(true);
    BuildWindowTitle(WindowTitle, emulator::ProgramModule());
    EXPECT_EQ(Title(), u"");
    EXPECT_EQ(CallsTo("GetFileVersionInfoSizeW"), 0u);

    emulator::FailModuleFileName(false);
    emulator::FailVersionInfoRead(true);
    BuildWindowTitle(WindowTitle, emulator::ProgramModule());
    EXPECT_EQ(Title(), u"");
    // The block is already allocated when the read fails, so this way out must free it.
    EXPECT_EQ(emulator::HeapBlocksHeld(), 0u);

    emulator::FailVersionInfoRead(false);
    emulator::ClearCallLog();
    emulator::SetHeapAllocFailure([](size_t) { return true; });
    BuildWindowTitle(WindowTitle, emulator::ProgramModule());
    EXPECT_EQ(Title(), u"");
    EXPECT_EQ(CallsTo("GetFileVersionInfoW"), 0u);
}

TEST_F(AppMainTest, AFullTitleIsCutSoThatItCanBeTerminated) {
    auto resource = emulator::ShippedVersionResource();
    // 60 letters and a surrogate pair make 62 units, and the version with its space would bring
    // that to 69, so the title is cut at 64. The terminating 0 then takes the place of the last
    // unit, which leaves 63.
    resource.strings = {{u"000904b0\\ProductName", std::u16string(60, u'x') + u"\U0001F600"}};
    emulator::SetVersionResource(resource);
    BuildWindowTitle(WindowTitle, emulator::ProgramModule());
    ASSERT_EQ(WindowTitle.length, 64u);
    TerminateWindowTitle(WindowTitle);
    EXPECT_EQ(WindowTitle.length, 63u);
    EXPECT_EQ(WindowTitle.units[63], 0);

    // A surrogate pair at the end goes whole.
    char16_t units[4] = {u'a', 0xD83D, 0xDE00, u'b'};
    // Full at 3 units, so the last must go for the 0. That is the low half of the pair, and the
    // high half alone would be broken text, so the cut moves back to index 1.
    TextBuffer pair{units, 3, 3};
    TerminateWindowTitle(pair);
    EXPECT_EQ(pair.length, 1u);
    EXPECT_EQ(units[1], 0);
}

TEST_F(AppMainTest, StartUpFailuresShowTheirMessageAndEndWithOne) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::u16string text;
        size_t classesRegistered;
    };
    const Case cases[] = {
        {"common controls", [] { emulator::FailInitCommonControls(true); },
         u"Can't Initialize 'Common Controls'!\n\nApplication will Exit", 0},
        {"class", [] { emulator::FailRegisterClass(1410); },
         u"Can't Initialize 'Main Window Class'!\n\nApplication will Exit", 0},
        {"window", [] { emulator::FailWindowCreation(u"FwUpdaterMain", 8); },
         u"Can't Initialize 'Main Window'!\n\nApplication will Exit", 1},
    };
    for (const Case& c : cases) {
        Restart();
        c.fail();
        EXPECT_EQ(AppMain(emulator::ProgramModule(), platform::SW_SHOWDEFAULT), 1) << c.what;
        auto boxes = emulator::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, c.text);
        // The caption shows that the title is built before the first step that fails here.
        EXPECT_EQ(boxes[0].caption, u"Morvane Firmware Updater v1.1.0");
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].type, platform::MB_ICONERROR);
        EXPECT_EQ(emulator::ClassesRegistered(), c.classesRegistered) << c.what;
        EXPECT_EQ(CallsTo("GetMessageW"), 0u);
    }
}

TEST_F(AppMainTest, WithoutAVersionResourceCaptionsAreEmpty) {
    emulator::SetVersionResource(std::nullopt);
    emulator::FailInitCommonControls(true);
    EXPECT_EQ(AppMain(emulator::ProgramModule(), platform::SW_SHOWDEFAULT), 1);
    ASSERT_EQ(emulator::MessageBoxes().size(), 1u);
    EXPECT_EQ(emulator::MessageBoxes()[0].caption, u"");
}

// The loop applies the Alt rule to every Alt message of the thread, whichever
// window has the focus, and still dispatches it.
TEST_F(AppMainTest, TheLoopAppliesTheAltRuleForEveryWindow) {
    Plug(u"card1", TestCard().Type(5).Serial(9));  // no built-in image: the override is allowed
    std::vector<bool> enabled;
    int step = 0;
    // Each step posts one message and the next step sees what it did: the button's state read in
    // step 1 is the effect of the message posted in step 0.
    emulator::WhenQueueEmpty([&] {
        platform::Handle combo = ControlTable[ControlRow::CardCombo].window;
        switch (step++) {
            case 0:
                // Bit 29 of the last argument says that Alt is held down.
                emulator::PostQueuedMessage(combo, platform::WM_SYSKEYDOWN, platform::VK_MENU, 0x20000000);
                break;
            case 1:
                enabled.push_back(emulator::WindowEnabled(ControlTable[ControlRow::UpdateButton].window));
                emulator::PostQueuedMessage(combo, platform::WM_SYSKEYUP, platform::VK_MENU, 0);
                break;
            case 2:
                enabled.push_back(emulator::WindowEnabled(ControlTable[ControlRow::UpdateButton].window));
                // F10 also arrives as WM_SYSKEYDOWN but is not Alt, so the button must stay
                // disabled.
                emulator::PostQueuedMessage(combo, platform::WM_SYSKEYDOWN, platform::VK_F10, 0);
                break;
            case 3:
                enabled.push_back(emulator::WindowEnabled(ControlTable[ControlRow::UpdateButton].window));
                emulator::PostQueuedMessage(mainWindow, platform::WM_CLOSE, 0, 0);
                break;
        }
    });
    EXPECT_EQ(AppMain(emulator::ProgramModule(), platform::SW_SHOWDEFAULT), 0);
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false}));
    size_t dispatchedAlt = 0;
    for (const emulator::Call& call : emulator::CallLog()) {
        if (call.function == "DispatchMessageW" && emulator::CallArguments(call)[0] == platform::WM_SYSKEYDOWN) {
            ++dispatchedAlt;
        }
    }
    // Alt and F10, both WM_SYSKEYDOWN.
    EXPECT_EQ(dispatchedAlt, 2u);
}

TEST_F(AppMainTest, WhatTheDialogManagerTakesIsNotDispatched) {
    int step = 0;
    emulator::WhenQueueEmpty([&] {
        if (step++ == 0) {
            // 0x09 is the Tab key, which IsDialogMessageW takes to move the focus.
            emulator::PostQueuedMessage(ControlTable[ControlRow::CardCombo].window, platform::WM_KEYDOWN, 0x09, 0);
        } else {
            emulator::PostQueuedMessage(mainWindow, platform::WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(AppMain(emulator::ProgramModule(), platform::SW_SHOWDEFAULT), 0);
    for (const emulator::Call& call : emulator::CallLog()) {
        if (call.function == "IsDialogMessageW") {
            EXPECT_EQ(call.value, reinterpret_cast<uintptr_t>(mainWindow));
        }
        if (call.function == "TranslateMessage" || call.function == "DispatchMessageW") {
            EXPECT_NE(emulator::CallArguments(call)[0], platform::WM_KEYDOWN);
        }
    }
}

// GetMessageW reports a failure as -1, not 0, so a loop that ran on any nonzero result would not
// end here. The 7 is left in the message structure from the WM_USER before.
TEST_F(AppMainTest, AFailingGetMessageEndsTheLoopWithTheLastWParam) {
    int step = 0;
    emulator::WhenQueueEmpty([&] {
        if (step++ == 0) emulator::PostQueuedMessage(mainWindow, platform::WM_USER, 7, 0);
        // then nothing: GetMessageW fails
    });
    EXPECT_EQ(AppMain(emulator::ProgramModule(), platform::SW_SHOWDEFAULT), 7);
}

// --- The exit table -------------------------------------------------------------

// That ExitCleanup is registered in slot 0 at start-up is checked on the exe
// itself (tests/windows/startup): the registration is the exe's own
// initialiser, which no test program links.

std::vector<int> ran;
void First() { ran.push_back(1); }
void Second() { ran.push_back(2); }

// A registration returns its slot, 0 to 15; 16 means that the table was full and nothing was
// stored.
TEST(ExitTable, RunsFirstRegisteredFirstAndRefusesASeventeenth) {
    ResetExitTable();
    ran.clear();
    EXPECT_EQ(RegisterAtExit(First), 0u);
    EXPECT_EQ(RegisterAtExit(Second), 1u);
    for (uint32_t slot = 2; slot < 16; ++slot) EXPECT_EQ(RegisterAtExit(Second), slot);
    EXPECT_EQ(RegisterAtExit(First), 16u);
    RunExitTable();
    ASSERT_EQ(ran.size(), 16u);
    EXPECT_EQ(ran[0], 1);
    EXPECT_EQ(ran[1], 2);
    // The last slot still holds Second: the refused First did not overwrite it.
    EXPECT_EQ(ran[15], 2);
    ResetExitTable();
}

TEST_F(AppMainTest, TheCleanUpReleasesListAndCatalogueAndShutsTheListAway) {
    LoadCatalogueOf({{4, 0x0120}});
    Plug(u"card1", TestCard().Type(4).Serial(417));
    EXPECT_EQ(RunAndClose(), 0);
    // Both must be held here, or the releases checked below would prove nothing.
    ASSERT_NE(cardList.items, nullptr);
    ASSERT_NE(firmwareCatalogue.items, nullptr);
    ExitCleanup();
    EXPECT_EQ(cardList.items, nullptr);
    EXPECT_EQ(firmwareCatalogue.items, nullptr);
    EXPECT_EQ(emulator::HeapBlocksHeld(), 0u);
    EXPECT_EQ(shuttingDown.load(), 1);

    // A worker's closing rescan after this finds nothing to touch.
    emulator::ClearCallLog();
    RescanCards();
    EXPECT_EQ(CallsTo("SetupDiGetClassDevsW"), 0u);
    EXPECT_EQ(cardList.items, nullptr);
}

TEST_F(AppMainTest, TheCleanUpWithNothingAllocatedFreesNothing) {
    emulator::FailInitCommonControls(true);
    EXPECT_EQ(AppMain(emulator::ProgramModule(), platform::SW_SHOWDEFAULT), 1);
    // Building the title uses the heap too, so the log starts afresh to count only what
    // ExitCleanup frees.
    emulator::ClearCallLog();
    ExitCleanup();
    EXPECT_EQ(CallsTo("HeapFree"), 0u);
}

}  // namespace
