// The emulated controls must answer as the real ones do, or the card panel's
// and the update's tests would prove nothing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/windows/emulated_windows.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "tests/support/emulator_fixture.h"

namespace {

using namespace platform;

// One message as the parent's procedure got it. The window it was sent to is not kept, because the
// parent is the one window here made with Recording.
struct Received {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
// Filled by Recording, which is a plain function and cannot reach the fixture, so the list lives
// outside it. SetUp empties it, or a count would include messages of the test before.
std::vector<Received> received;

// The return value 77 is arbitrary but easy to recognise: AWindowWithAProcedureGetsItsMessages
// expects SendMessageW to hand it back unchanged.
intptr_t MV_WINAPI Recording(Handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    received.push_back({message, wParam, lParam});
    return 77;
}

class EmulatedControls : public EmulatorTest {
  protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        received.clear();
        parent = emulator::MakeWindow(u"Parent", u"", nullptr, 0, Recording);
        combo = emulator::MakeWindow(u"ComboBox", u"", parent, CBS_DROPDOWNLIST);
    }
    void AddRows(std::initializer_list<const char16_t*> rows) {
        for (const char16_t* row : rows) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(row));
    }
    // Counts WM_COMMAND alone, by adding the result of the comparison as 0 or 1, so that other
    // messages reaching the parent do not disturb the tests of notifications.
    size_t Commands() const {
        size_t count = 0;
        for (const Received& message : received) count += message.message == WM_COMMAND;
        return count;
    }
    Handle parent = nullptr;
    Handle combo = nullptr;
};

TEST_F(EmulatedControls, ComboAppendsRowsAndSelectsWithoutNotifying) {
    AddRows({u"MorvB9 (417)", u"MorvH (5)"});
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);

    // CB_SETCURSEL answers with the row it selected, and CB_ERR (-1) when none ends up selected.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(emulator::WindowText(combo), u"MorvH (5)");

    // A row that does not exist leaves none selected.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 2, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // A row is selected again first, so that the next line shows index -1 clearing a selection. It
    // answers CB_ERR even though clearing is what was asked for.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, static_cast<uintptr_t>(-1), 0), CB_ERR);
    EXPECT_EQ(emulator::ComboSelection(combo), -1);
    EXPECT_EQ(Commands(), 0u);

    char16_t text[32] = {};
    // The answer is the length without the terminating null: "MorvB9 (417)" has 12 characters.
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<intptr_t>(text)), 12);
    EXPECT_EQ(std::u16string(text), u"MorvB9 (417)");
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 5, reinterpret_cast<intptr_t>(text)), CB_ERR);
}

TEST_F(EmulatedControls, DeletingRowsMovesOrDropsTheSelection) {
    // Each case starts from the three rows a, b, c. A deletion that works answers with the number
    // of rows left, 2, and index 3 lies just past the last row, so it must fail and leave row 1
    // selected.
    struct Case {
        int selected;
        uintptr_t deleted;
        intptr_t result;
        int selectedAfter;
    };
    const Case cases[] = {
        {1, 1, 2, -1},  // the selected row: none is selected any more
        {2, 0, 2, 1},   // a row above: the selection moves up with its row
        {0, 2, 2, 0},   // a row below: nothing moves
        {1, 3, CB_ERR, 1},
    };
    for (const Case& c : cases) {
        // Drops the rows and the selection left by the case before; without it AddRows would
        // append to them and the indexes would no longer fit.
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        AddRows({u"a", u"b", u"c"});
        SendMessageW(combo, CB_SETCURSEL, static_cast<uintptr_t>(c.selected), 0);
        EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, c.deleted, 0), c.result) << c.deleted;
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.selectedAfter) << c.deleted;
    }
    EXPECT_EQ(SendMessageW(combo, CB_RESETCONTENT, 0, 0), CB_OKAY);
    EXPECT_TRUE(emulator::ComboRows(combo).empty());
    EXPECT_EQ(emulator::ComboSelection(combo), -1);
}

TEST_F(EmulatedControls, TheUserPickingARowTellsTheParent) {
    AddRows({u"a", u"b"});
    // Unlike CB_SETCURSEL, a pick by the user notifies the parent: the code is in the high word of
    // wParam, the control's id, here 0, in the low word, and the control's handle in lParam.
    emulator::UserSelectsRow(combo, 1);
    ASSERT_EQ(Commands(), 1u);
    EXPECT_EQ(received.back().wParam, uintptr_t{CBN_SELCHANGE} << 16);
    EXPECT_EQ(received.back().lParam, reinterpret_cast<intptr_t>(combo));
    EXPECT_EQ(emulator::ComboSelection(combo), 1);
}

TEST_F(EmulatedControls, TextsFontsAndEnabledState) {
    Handle label = emulator::MakeWindow(u"Static", u"(none)", parent, SS_LEFT);
    EXPECT_TRUE(SetWindowTextW(label, u"Bootloader"));
    EXPECT_EQ(emulator::WindowText(label), u"Bootloader");
    // The size given to WM_GETTEXT counts the terminating null, so five places hold four
    // characters of "Bootloader" and the answer is 4.
    char16_t text[5] = {};
    EXPECT_EQ(SendMessageW(label, WM_GETTEXT, 5, reinterpret_cast<intptr_t>(text)), 4);
    EXPECT_EQ(std::u16string(text), u"Boot");

    // A made-up value is enough, since the label has only to give back the handle it was given.
    Handle font = reinterpret_cast<Handle>(uintptr_t{0x5000});
    SendMessageW(label, WM_SETFONT, reinterpret_cast<uintptr_t>(font), 1);
    EXPECT_EQ(emulator::WindowFont(label), font);
    EXPECT_EQ(SendMessageW(label, WM_GETFONT, 0, 0), reinterpret_cast<intptr_t>(font));

    // EnableWindow gives whether the window was disabled before.
    EXPECT_TRUE(IsWindowEnabled(label));
    EXPECT_FALSE(EnableWindow(label, false));
    EXPECT_TRUE(EnableWindow(label, false));
    EXPECT_FALSE(IsWindowEnabled(label));
    EXPECT_TRUE(EnableWindow(label, true));
    EXPECT_TRUE(emulator::WindowEnabled(label));
}

TEST_F(EmulatedControls, AButtonClicksOnlyWhileEnabled) {
    Handle button = emulator::MakeWindow(u"Button", u"Update Firmware", parent, BS_PUSHBUTTON);
    EnableWindow(button, false);
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(Commands(), 0u);
    EnableWindow(button, true);
    SendMessageW(button, BM_CLICK, 0, 0);
    ASSERT_EQ(Commands(), 1u);
    // BN_CLICKED is 0, so the whole of wParam is 0 here and lParam is what tells the parent which
    // button was clicked.
    EXPECT_EQ(received.back().wParam, uintptr_t{BN_CLICKED} << 16);
    EXPECT_EQ(received.back().lParam, reinterpret_cast<intptr_t>(button));
}

TEST_F(EmulatedControls, AWindowWithAProcedureGetsItsMessages) {
    EXPECT_EQ(SendMessageW(parent, 0x0400, 5, 6), 77);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().message, 0x0400u);
    EXPECT_EQ(received.back().wParam, 5u);
    EXPECT_EQ(received.back().lParam, 6);
}

TEST_F(EmulatedControls, CallsOnNoWindowDoNothingAndFail) {
    // Tries both a null handle and a non-null one that names no window. The failed SendMessageW
    // gives 0, which for CB_GETCURSEL would also mean the first row, so the last error, 1400
    // (invalid window handle), tells the two apart.
    for (Handle none : {Handle{nullptr}, reinterpret_cast<Handle>(uintptr_t{0x1234})}) {
        EXPECT_EQ(SendMessageW(none, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(GetLastError(), 1400u);
        EXPECT_FALSE(SetWindowTextW(none, u"x"));
        EXPECT_FALSE(EnableWindow(none, true));
        EXPECT_FALSE(IsWindowEnabled(none));
    }
}

TEST_F(EmulatedControls, KeyStateAndTheCallLog) {
    EXPECT_EQ(GetKeyState(VK_MENU), 0);
    // GetKeyState gives a signed 16-bit value whose top bit means held down, hence the test for a
    // negative number; the lowest bit is the toggle.
    emulator::HoldKey(VK_MENU, true);
    EXPECT_LT(GetKeyState(VK_MENU), 0);
    emulator::SetKeyState(VK_MENU, 1);  // toggled, not down
    EXPECT_EQ(GetKeyState(VK_MENU), 1);

    // Forgets the calls made so far, so that the three below stand at indexes 0 to 2. The value
    // logged is the message for SendMessageW and the enable flag for EnableWindow.
    emulator::ClearCallLog();
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"MorvB9 (417)"));
    SetWindowTextW(combo, u"x");
    EnableWindow(combo, false);
    auto log = emulator::CallLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].function, "SendMessageW");
    EXPECT_EQ(log[0].value, CB_ADDSTRING);
    EXPECT_EQ(log[0].text, u"MorvB9 (417)");
    EXPECT_EQ(log[0].handle, reinterpret_cast<uintptr_t>(combo));
    EXPECT_EQ(log[1].function, "SetWindowTextW");
    EXPECT_EQ(log[1].text, u"x");
    EXPECT_EQ(log[2].function, "EnableWindow");
    EXPECT_EQ(log[2].value, 0u);
}

TEST_F(EmulatedControls, TwoThreadsMayFillOneList) {
    // Both threads append 500 rows to the same combo box. An append lost between them would leave
    // fewer than 1000, and the join has to come before the count.
    auto fill = [this] {
        for (int i = 0; i < 500; ++i) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"row"));
    };
    std::thread worker(fill);
    fill();
    worker.join();
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 1000);
}

TEST_F(EmulatedControls, ResetRemovesEveryWindow) {
    // The two windows are the parent and the combo box that SetUp made. Reset must also release
    // the held key, or it would still be down in a later test.
    EXPECT_EQ(emulator::WindowsHeld(), 2u);
    emulator::HoldKey(VK_MENU, true);
    emulator::Reset();
    EXPECT_EQ(emulator::WindowsHeld(), 0u);
    EXPECT_FALSE(emulator::WindowExists(combo));
    EXPECT_EQ(GetKeyState(VK_MENU), 0);
    EXPECT_EQ(emulator::HandlesHeld(), 0u);
}

}  // namespace
