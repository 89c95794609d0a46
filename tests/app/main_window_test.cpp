/*
 * Drives the main window through the emulated platform: a test sets what the emulator will answer
 * or edits ControlTable, calls CreateMainWindow(), sends messages and reads back windows, fonts,
 * device contexts and the call log. That setup has to come before creation, because creation
 * itself reads the DPI, lays out the controls, makes the fonts, loads the catalogue and scans for
 * cards. Send() empties the call log before it delivers, so CallsTo() and ReachedDefault() after
 * it speak of that one message, while tests of creation read the log straight after
 * CreateMainWindow(). ControlTable, dpiX, dpiY and sharedFont are globals shared with the window's
 * code, so the fixture resets the window's state before and after a test.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dpi.h"
#include "app/window_fonts.h"
#include "main_window_fixture.h"
#include "platform/gdi.h"
#include "platform/window_appearance.h"
#include "platform/window_program.h"

namespace {

using namespace app_test;
using emulator::WindowRect;

// A length is value * dpi / 96 and a font height is points * dpi / 72, negated, both cut toward
// zero. For example 143 * 120 / 96 = 178.75 gives 178, and 10 * 110 / 72 = 15.27 gives -15. In 32
// bits the product 0x7FFFFFFF * 192 would overflow before the division, so it has to be made in 64
// bits and only the quotient narrowed.
TEST(ScaleToDpi, TruncatesTowardZeroAfterA64BitProduct) {
    EXPECT_EQ(ScaleToDpi(10, 120), 12);          // 12.5
    EXPECT_EQ(ScaleToDpi(143, 120), 178);        // 178.75
    EXPECT_EQ(ScaleToDpi(23, 120), 28);          // 28.75
    EXPECT_EQ(ScaleToDpi(-10, 120), -12);        // toward zero, not down
    EXPECT_EQ(ScaleToDpi(0x7FFFFFFF, 192), -2);  // the low 32 bits of 4294967294
    EXPECT_EQ(FontHeight(10, 120), -16);         // not the rounded -17
    EXPECT_EQ(FontHeight(10, 110), -15);
}

// One DPI with the client area and the font height expected from it. The sizes are those at 96
// DPI, 380 by 176, scaled and cut: at 110 DPI 435.4 by 201.7 becomes 435 by 201.
struct LayoutCase {
    uint32_t dpi;
    bool fromMonitor;  // else the screen's DPI (no GetDpiForMonitor)
    WindowRect client;
    int32_t fontHeight;
};

// Joins the window fixture with the parameter, so that each DPI runs as a test of its own with a
// fresh window.
class Layout : public MainWindowTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, ClientAreaControlsAndFontsFollowTheDpi) {
    const LayoutCase& c = GetParam();
    // Chooses where the DPI comes from, and must do so before the window is made, since creation
    // reads it. In the second branch SHCore.dll does not load, which leaves the screen's DPI as
    // the source.
    if (c.fromMonitor) {
        MonitorDpi(c.dpi);
    } else {
        emulator::OptionalLibraries libraries;
        libraries.shcoreLoads = false;
        emulator::SetOptionalLibraries(libraries);
        emulator::SetScreenDpi(static_cast<int32_t>(c.dpi), static_cast<int32_t>(c.dpi));
    }
    window = CreateMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(emulator::ClientRect(window), c.client);
    for (const ControlSpec& row : ControlTable) {
        ASSERT_NE(row.window, nullptr);
        int32_t dpi = static_cast<int32_t>(c.dpi);
        // The expected rectangle is worked out from the same table row with ScaleToDpi, each of
        // the four numbers on its own, so this checks that the layout uses the table. The numbers
        // themselves are pinned in the 120 DPI test below.
        EXPECT_EQ(emulator::WindowPlacement(row.window),
                  (WindowRect{ScaleToDpi(row.x, dpi), ScaleToDpi(row.y, dpi), ScaleToDpi(row.width, dpi),
                              ScaleToDpi(row.height, dpi)}));
        EXPECT_TRUE(emulator::WindowVisible(row.window));
        auto font = emulator::FontDescription(emulator::WindowFont(row.window));
        ASSERT_TRUE(font.has_value());
        EXPECT_EQ(font->lfHeight, c.fontHeight);
        EXPECT_EQ(std::u16string(font->lfFaceName), u"Segoe UI");
        EXPECT_EQ(font->lfWeight, 0);
    }
    // The window can be made no smaller than it starts.
    platform::MinMaxInfo info{};
    // The handler writes its answer into info through lParam. As info starts at zero, a handler
    // that wrote nothing would fail the comparison with the placed size.
    Send(platform::WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
    WindowRect placed = emulator::WindowPlacement(window);
    EXPECT_EQ(info.ptMinTrackSize.x, placed.width);
    EXPECT_EQ(info.ptMinTrackSize.y, placed.height);
    EXPECT_FALSE(ReachedDefault(platform::WM_GETMINMAXINFO));
}

// The font is 10 points: at 96 DPI 10 * 96 / 72 = 13.3 gives -13, at 192 DPI 26.7 gives -26. The
// suffix of the test name tells which source gave the DPI.
INSTANTIATE_TEST_SUITE_P(
    AtEachDpi, Layout,
    ::testing::Values(LayoutCase{96, true, {0, 0, 380, 176}, -13}, LayoutCase{120, true, {0, 0, 475, 220}, -16},
                      LayoutCase{144, true, {0, 0, 570, 264}, -20}, LayoutCase{192, true, {0, 0, 760, 352}, -26},
                      LayoutCase{110, false, {0, 0, 435, 201}, -15}),
    [](const auto& info) { return std::to_string(info.param.dpi) + (info.param.fromMonitor ? "Dpi" : "DpiFallback"); });

// Fixed numbers, so that a fault in ScaleToDpi cannot hide by being on both sides. The button's 23
// units of height become 28.75 and are cut to 28; the list's 150 become 187.5 and are cut to 187.
TEST_F(MainWindowTest, At120DpiTheButtonAndTheListAreCutTowardZero) {
    MonitorDpi(120);
    window = CreateMainWindow();
    EXPECT_EQ(emulator::WindowPlacement(Window(ControlRow::UpdateButton)), (WindowRect{12, 178, 175, 28}));
    EXPECT_EQ(emulator::WindowPlacement(Window(ControlRow::CardCombo)), (WindowRect{12, 12, 450, 187}));
}

TEST_F(MainWindowTest, CreationMakesTheElevenControlsAndShowsNoCard) {
    window = CreateMainWindow();
    EXPECT_EQ(mainWindow, window);
    std::vector<std::u16string> classes;
    for (const ControlSpec& row : ControlTable) {
        EXPECT_EQ(emulator::WindowParent(row.window), window);
        EXPECT_EQ(emulator::WindowStyle(row.window), row.style | platform::WS_CHILD);
        classes.push_back(emulator::WindowClass(row.window));
    }
    EXPECT_EQ(classes.front(), u"ComboBox");
    EXPECT_EQ(classes.back(), u"Button");
    EXPECT_EQ(Text(ControlRow::ModeLabel), u"Mode:");
    EXPECT_EQ(Text(ControlRow::UpdateButton), u"Update Firmware");
    EXPECT_EQ(Shown(), NoCardShown);

    // In this order: the controls made at (0, 0) with no size, the window
    // sized, the catalogue loaded, the list emptied, the first scan.
    auto log = emulator::CallLog();
    // Gives the index of the first call with this name at or after from, or the log's size when
    // there is none, so a missing call sorts after those that were made.
    auto at = [&log](const std::string& name, size_t from = 0) {
        for (size_t i = from; i < log.size(); ++i) {
            if (log[i].function == name) return i;
        }
        return log.size();
    };
    // The first CreateWindowExW is the main window's own, so the search goes on one past it to
    // find the first control's. A missing call gives the log's size, which the assertion catches
    // before the log is indexed.
    size_t firstControl = at("CreateWindowExW", at("CreateWindowExW") + 1);
    ASSERT_LT(firstControl, log.size());
    EXPECT_EQ(emulator::CallArguments(log[firstControl]), (std::vector<int64_t>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_LT(at("DwmSetWindowAttribute"), firstControl);
    EXPECT_LT(firstControl, at("SetWindowPos"));
    EXPECT_LT(at("SetWindowPos"), at("BeginDeferWindowPos"));
    EXPECT_LT(at("EndDeferWindowPos"), at("CreateFontIndirectW"));
    EXPECT_LT(at("CreateFontIndirectW"), at("FindResourceW"));
    EXPECT_LT(at("FindResourceW"), at("SetupDiGetClassDevsW"));
}

TEST_F(MainWindowTest, TheFirstScanListsAndSelectsTheFirstCard) {
    LoadCatalogueOf({{4, 0x0120}});
    // Plugged in before the window exists, because the first scan runs while it is being created
    // and no device change is sent here.
    Plug(u"card1", TestCard().Type(4).Serial(417).Version(0x0112));
    window = CreateMainWindow();
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"MorvB9 (417)"});
    // Versions are shown one hexadecimal digit to a part: the card's 0x0112 reads v1.1.2 and the
    // catalogue's 0x0120 reads v1.2.0.
    EXPECT_EQ(Shown(), (Details{u"Application", u"3", u"v1.1.2", u"v1.2.0", true, true, false}));
}

TEST_F(MainWindowTest, AControlThatCannotBeMadeIsLeftOut) {
    // Only the button's class fails, so its row keeps a null window while the others are made. The
    // layout must pass over that row and still close its batch, which the last two checks show.
    emulator::FailWindowCreation(u"Button", 8);
    window = CreateMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ControlTable[ControlRow::UpdateButton].window, nullptr);
    EXPECT_NE(ControlTable[ControlRow::CardCombo].window, nullptr);
    EXPECT_TRUE(emulator::WindowVisible(Window(ControlRow::StatusLine)));
    EXPECT_EQ(emulator::BatchesOpen(), 0u);
}

TEST_F(MainWindowTest, TheLayoutMovesAllControlsInOneBatchAndNeverShowsAHiddenOne) {
    window = CreateMainWindow();
    // The flag in the table is what the layout goes by; hiding the window alone would not tell it
    // to leave the control hidden. The button, without the flag, must stay visible.
    ControlTable[ControlRow::StatusLine].flags = ControlFlags::Hidden;
    platform::ShowWindow(Window(ControlRow::StatusLine), platform::SW_HIDE);
    // Send() has emptied the log, so the names gathered below come from this one layout: one
    // begin, one DeferWindowPos for each of the ControlCount rows, the hidden one included, and
    // one end.
    Send(platform::WM_SIZE, 0, 0);
    EXPECT_FALSE(ReachedDefault(platform::WM_SIZE));
    EXPECT_FALSE(emulator::WindowVisible(Window(ControlRow::StatusLine)));
    EXPECT_TRUE(emulator::WindowVisible(Window(ControlRow::UpdateButton)));
    std::vector<std::string> names;
    for (const std::string& name : emulator::CallNames()) {
        if (name.find("DeferWindowPos") != std::string::npos || name == "SetWindowPos") names.push_back(name);
    }
    std::vector<std::string> expected{"BeginDeferWindowPos"};
    expected.insert(expected.end(), ControlCount, "DeferWindowPos");
    expected.push_back("EndDeferWindowPos");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(emulator::BatchesOpen(), 0u);
}

TEST_F(MainWindowTest, WithoutGetDpiForMonitorTheScreenDpiIsUsed) {
    struct Case {
        const char* what;
        emulator::OptionalLibraries libraries;
    };
    // Three ways for the monitor's DPI to be unavailable: the library does not load, the function
    // is not exported, or the call answers with a negative HRESULT. All must end in the same
    // fallback.
    emulator::OptionalLibraries noLibrary, noExport, failing;
    noLibrary.shcoreLoads = false;
    noExport.shcoreExportsGetDpiForMonitor = false;
    failing.getDpiForMonitorResult = static_cast<int32_t>(0x80070057u);
    for (const Case& c : {Case{"no SHCore.dll", noLibrary}, Case{"no export", noExport}, Case{"call fails", failing}}) {
        // Lookups are remembered for the life of the process, so each case has to begin as a new
        // one, or the first answer would serve for all three.
        Restart();
        emulator::SetOptionalLibraries(c.libraries);
        // The two axes differ on purpose, so that swapping them or using one for both would show.
        // Reading them takes a device context, which must be given back.
        emulator::SetScreenDpi(144, 120);
        window = CreateMainWindow();
        EXPECT_EQ(dpiX, 144) << c.what;
        EXPECT_EQ(dpiY, 120) << c.what;
        EXPECT_EQ(emulator::DeviceContextsHeld(), 0u) << c.what;
    }
}

TEST_F(MainWindowTest, TheMonitorIsAskedForItsEffectiveDpi) {
    MonitorDpi(144);
    window = CreateMainWindow();
    for (const emulator::Call& call : emulator::CallLog()) {
        if (call.function == "MonitorFromWindow") {
            EXPECT_EQ(call.handle, reinterpret_cast<uintptr_t>(window));
            EXPECT_EQ(call.value, platform::MONITOR_DEFAULTTOPRIMARY);
        }
        if (call.function == "GetDpiForMonitor") {
            EXPECT_EQ(call.value, platform::MDT_EFFECTIVE_DPI);
        }
        // The screen's DPI is a fallback only: once the monitor has answered, no device context is
        // opened to read it.
        EXPECT_NE(call.function, "GetDC");
    }
    EXPECT_EQ(dpiX, 144);
}

TEST_F(MainWindowTest, OptionalLibrariesAreLookedUpOncePerProcess) {
    emulator::OptionalLibraries libraries;
    libraries.uxthemeLoads = false;
    libraries.shcoreExportsGetDpiForMonitor = false;
    emulator::SetOptionalLibraries(libraries);
    window = CreateMainWindow();
    platform::DestroyWindow(window);
    window = CreateMainWindow();
    // Sent with SendMessageW and not with Send(), which would empty the call log; the counts below
    // have to span both windows and the theme change.
    platform::SendMessageW(window, platform::WM_SETTINGCHANGE, 0, reinterpret_cast<intptr_t>(u"ImmersiveColorSet"));
    // Two windows and a theme change: one attempt each, the missing library
    // and the missing export remembered.
    std::vector<std::u16string> loads, lookups;
    for (const emulator::Call& call : emulator::CallLog()) {
        EXPECT_NE(call.function, "LoadLibraryW");
        if (call.function == "LoadLibraryExW") {
            loads.push_back(call.text);
            // From the system folder only, never from the program's own.
            EXPECT_EQ(call.value, platform::LOAD_LIBRARY_SEARCH_SYSTEM32)
                << std::string(call.text.begin(), call.text.end());
        }
        if (call.function == "GetProcAddress") lookups.push_back(call.text);
    }
    // As uxtheme.dll does not load, nothing is looked up in it, and the one lookup is for the
    // function missing from SHCore.dll. The title bar is still set three times, once for each
    // window and once for the theme change.
    EXPECT_EQ(loads, (std::vector<std::u16string>{u"SHCore.dll", u"uxtheme.dll"}));
    EXPECT_EQ(lookups, std::vector<std::u16string>{u"GetDpiForMonitor"});
    EXPECT_EQ(CallsTo("DwmSetWindowAttribute"), 3u);
}

TEST_F(MainWindowTest, DarkTitleBarFromTheLowByteOfTheThemeAnswer) {
    struct Case {
        bool loads;
        bool exports;
        uint32_t answer;
        int64_t attribute;
    };
    // Only the low byte of the answer counts: 0x12345601 ends in 01 and means dark, while 0x100
    // ends in 00 and means light although the whole number is not zero. A missing library or
    // export also means light.
    const Case cases[] = {{true, true, 1, 1},
                          {true, true, 0x12345601, 1},
                          {true, true, 0x100, 0},
                          {true, false, 1, 0},
                          {false, true, 1, 0}};
    for (const Case& c : cases) {
        Restart();
        emulator::OptionalLibraries libraries;
        libraries.uxthemeLoads = c.loads;
        libraries.uxthemeExportsOrdinal132 = c.exports;
        libraries.appsUseDarkTheme = c.answer;
        emulator::SetOptionalLibraries(libraries);
        window = CreateMainWindow();
        size_t calls = 0;
        for (const emulator::Call& call : emulator::CallLog()) {
            if (call.function != "DwmSetWindowAttribute") continue;
            ++calls;
            EXPECT_EQ(call.handle, reinterpret_cast<uintptr_t>(window));
            EXPECT_EQ(call.value, 20u);
            // The second argument is the size of the value passed, 4 bytes; the attribute is set
            // to 0 for a light title bar too, not left unset.
            EXPECT_EQ(emulator::CallArguments(call), (std::vector<int64_t>{c.attribute, 4})) << c.answer;
        }
        EXPECT_EQ(calls, 1u);
    }
}

TEST_F(MainWindowTest, OnlyTheColourSetChangeReappliesTheTheme) {
    window = CreateMainWindow();
    struct Case {
        uintptr_t wParam;
        const char16_t* text;
        size_t applied;
    };
    // The theme is applied again only when wParam is 0 and the text is exactly ImmersiveColorSet,
    // with the same capitals and nothing after it. The null text checks that the handler does not
    // read through lParam before testing it.
    const Case cases[] = {{0, u"ImmersiveColorSet", 1},  {0, u"immersivecolorset", 0},
                          {1, u"ImmersiveColorSet", 0},  {0, nullptr, 0},
                          {0, u"ImmersiveColorSet2", 0}, {0, u"", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Send(platform::WM_SETTINGCHANGE, c.wParam, reinterpret_cast<intptr_t>(c.text)), 0);
        EXPECT_EQ(CallsTo("DwmSetWindowAttribute"), c.applied);
        EXPECT_FALSE(ReachedDefault(platform::WM_SETTINGCHANGE));
    }
}

TEST_F(MainWindowTest, MessagesOutsideTheTableGoToTheDefaultProcedure) {
    window = CreateMainWindow();
    for (uint32_t message :
         {0x0084u /* WM_NCHITTEST */, uint32_t{platform::WM_PAINT}, uint32_t{platform::WM_CTLCOLORDLG},
          uint32_t{platform::WM_CTLCOLORMSGBOX}, uint32_t{platform::WM_KEYDOWN}, uint32_t{platform::WM_USER}}) {
        Send(message, 0, 0);
        EXPECT_TRUE(ReachedDefault(message)) << message;
    }
    // These are the window's own and stop there, even with empty parameters that give the handler
    // nothing to act on.
    for (uint32_t message : {uint32_t{platform::WM_SIZE}, uint32_t{platform::WM_COMMAND},
                             uint32_t{platform::WM_LBUTTONDOWN}, uint32_t{platform::WM_DEVICECHANGE}}) {
        Send(message, 0, 0);
        EXPECT_FALSE(ReachedDefault(message)) << message;
    }
}

// Alt on its own is the override's and stops at the window; any other system
// key is the system's, so that Alt+F4 closes the window and Alt+Space opens
// its menu whichever window has the focus.
TEST_F(MainWindowTest, OnlyAltItselfIsKeptFromTheDefaultProcedure) {
    window = CreateMainWindow();
    for (uint32_t message : {uint32_t{platform::WM_SYSKEYDOWN}, uint32_t{platform::WM_SYSKEYUP}}) {
        EXPECT_EQ(Send(message, platform::VK_MENU, 0x20000000), 0);
        EXPECT_FALSE(ReachedDefault(message)) << message;
    }
    const uintptr_t F4 = 0x73, Space = 0x20;
    for (uintptr_t key : {F4, Space, uintptr_t{platform::VK_F10}}) {
        Send(platform::WM_SYSKEYDOWN, key, 0x20000000);
        EXPECT_TRUE(ReachedDefault(platform::WM_SYSKEYDOWN)) << key;
    }
}

TEST_F(MainWindowTest, DeviceChangesAnswerTrueAndOnlyNodeChangesRescan) {
    window = CreateMainWindow();
    for (uintptr_t kind : {uintptr_t{platform::DBT_DEVNODES_CHANGED}, uintptr_t{platform::DBT_DEVICEARRIVAL},
                           uintptr_t{0x8004}, uintptr_t{0}}) {
        // The answer is 1 for each kind, also for those the window ignores. A scan shows in the
        // log as a call of SetupDiGetClassDevsW, and Send() starts the count from zero for each
        // kind.
        EXPECT_EQ(Send(platform::WM_DEVICECHANGE, kind, 0), 1);
        EXPECT_EQ(CallsTo("SetupDiGetClassDevsW"), kind == platform::DBT_DEVNODES_CHANGED ? 1u : 0u) << kind;
    }
}

TEST_F(MainWindowTest, ControlColoursForRowsThatHaveTheirOwn) {
    window = CreateMainWindow();
    platform::Handle dc = emulator::MakeDeviceContext();
    // Asks for a control's colours as the system does, with the device context in wParam and the
    // control in lParam, and gives the brush the window answers with.
    auto colour = [&](ControlRow row) {
        return Send(platform::WM_CTLCOLORSTATIC, reinterpret_cast<uintptr_t>(dc),
                    reinterpret_cast<intptr_t>(Window(row)));
    };
    // A label has none: the default procedure answers.
    colour(ControlRow::ModeLabel);
    EXPECT_TRUE(ReachedDefault(platform::WM_CTLCOLORSTATIC));

    // A row with its own text colour but no background gets the button-face system brush and a
    // transparent text background. The context's brush colour stays at white, since only
    // OwnBackground sets it.
    ControlTable[ControlRow::AvailableValue].flags = ControlFlags::OwnTextColor;
    ControlTable[ControlRow::AvailableValue].textColor = 0x00B400;
    EXPECT_EQ(colour(ControlRow::AvailableValue),
              reinterpret_cast<intptr_t>(emulator::SysColorBrush(platform::COLOR_BTNFACE)));
    EXPECT_FALSE(ReachedDefault(platform::WM_CTLCOLORSTATIC));
    EXPECT_EQ(emulator::DeviceContext(dc).backgroundMode, platform::TRANSPARENT);
    EXPECT_EQ(emulator::DeviceContext(dc).textColor, 0x00B400u);
    EXPECT_EQ(emulator::DeviceContext(dc).brushColor, 0xFFFFFFu);

    ControlTable[ControlRow::StatusLine].flags = ControlFlags::OwnBackground;
    ControlTable[ControlRow::StatusLine].backColor = 0x123456;
    // For a background of its own the window answers with the stock DC_BRUSH, whose colour is set
    // in the device context, so there is no brush to create or delete.
    EXPECT_EQ(colour(ControlRow::StatusLine), reinterpret_cast<intptr_t>(emulator::StockObject(platform::DC_BRUSH)));
    EXPECT_EQ(emulator::DeviceContext(dc).brushColor, 0x123456u);
    EXPECT_EQ(emulator::DeviceContext(dc).textColor, 0x00B400u);  // not its to set
}

TEST_F(MainWindowTest, CommandsAreRoutedByTheControlThatSentThem) {
    LoadCatalogueOf({{4, 0x0120}});
    Plug(u"card1", TestCard().Type(4).Serial(417).Version(0x0112));
    Plug(u"card2", TestCard().Type(5).Serial(9));
    window = CreateMainWindow();
    auto command = [&](ControlRow row, uint16_t code) {
        Send(platform::WM_COMMAND, uintptr_t{code} << 16, reinterpret_cast<intptr_t>(Window(row)));
    };
    // CB_SETCURSEL does not notify the parent, so the details still show the first card until the
    // test sends CBN_SELCHANGE itself. CBN_DROPDOWN before it must change no text.
    platform::SendMessageW(Window(ControlRow::CardCombo), platform::CB_SETCURSEL, 1, 0);
    command(ControlRow::CardCombo, platform::CBN_DROPDOWN);
    EXPECT_EQ(CallsTo("SetWindowTextW"), 0u);
    command(ControlRow::CardCombo, platform::CBN_SELCHANGE);
    EXPECT_EQ(Text(ControlRow::ModeValue), u"Application");
    EXPECT_EQ(Text(ControlRow::AvailableValue), u"(none)");
    command(ControlRow::ModeLabel, platform::BN_CLICKED);
    EXPECT_EQ(CallsTo("CreateThread"), 0u);

    // Any code from the button runs the Update command: with the first card
    // selected and its image there, it starts the worker.
    platform::SendMessageW(Window(ControlRow::CardCombo), platform::CB_SETCURSEL, 0, 0);
    command(ControlRow::UpdateButton, 0x1234);
    EXPECT_EQ(CallsTo("CreateThread"), 1u);
    // The worker started by the command runs on a thread of its own and has to end before the test
    // does, or it could still use the window's state while the fixture resets it.
    emulator::JoinThreads();
    EXPECT_FALSE(ReachedDefault(platform::WM_COMMAND));
}

TEST_F(MainWindowTest, AltEnablesTheButtonOnlyWhileTheOverrideIsAllowed) {
    Plug(u"card1", TestCard().Type(5).Serial(9));  // no built-in image: the override is allowed
    window = CreateMainWindow();
    // A precondition: the button must be disabled with the override allowed, or the checks below
    // would not show that Alt is what enables it.
    ASSERT_EQ(overrideAllowed.load(), 1);
    ASSERT_FALSE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));
    using platform::VK_MENU;
    Send(platform::WM_SYSKEYDOWN, VK_MENU, 0x20000000);
    EXPECT_TRUE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));
    // Bit 30 of lParam is set when the key was already down, so 0x60000000 is a repeat of the
    // press before it. A repeat must not enable the button once more.
    Send(platform::WM_SYSKEYDOWN, VK_MENU, 0x60000000);  // auto-repeat
    EXPECT_EQ(CallsTo("EnableWindow"), 0u);
    // F10 also arrives as WM_SYSKEYDOWN, so the handler has to look at the key and not at the
    // message alone.
    Send(platform::WM_SYSKEYDOWN, platform::VK_F10, 0);
    EXPECT_EQ(CallsTo("EnableWindow"), 0u);
    Send(platform::WM_SYSKEYUP, VK_MENU, 0);
    EXPECT_FALSE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));

    // With the override withdrawn the same key press must do nothing. The button was disabled by
    // the release above, so an unwanted enabling would show.
    overrideAllowed = 0;
    Send(platform::WM_SYSKEYDOWN, VK_MENU, 0);
    EXPECT_EQ(CallsTo("EnableWindow"), 0u);
    EXPECT_FALSE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));
}

TEST_F(MainWindowTest, ABackgroundClickTakesTheFocus) {
    window = CreateMainWindow();
    // The focus is first put on the list, so that the click has something to take it from.
    platform::SetFocus(Window(ControlRow::CardCombo));
    EXPECT_EQ(Send(platform::WM_LBUTTONDOWN, 0, 0), 0);
    EXPECT_EQ(emulator::FocusWindow(), window);
}

TEST_F(MainWindowTest, ClosingDestroysTheWindowAndPostsQuitZero) {
    window = CreateMainWindow();
    EXPECT_EQ(Send(platform::WM_CLOSE), 0);
    EXPECT_FALSE(emulator::WindowExists(window));
    EXPECT_FALSE(emulator::WindowExists(ControlTable[ControlRow::UpdateButton].window));
    // The optional tells an exit code of 0 from no quit message at all. WM_DESTROY is sent while
    // WM_CLOSE is being handled, so both are in the log that Send() started.
    EXPECT_EQ(emulator::QuitPosted(), std::optional<int32_t>(0));
    EXPECT_FALSE(ReachedDefault(platform::WM_CLOSE));
    EXPECT_FALSE(ReachedDefault(platform::WM_DESTROY));
}

TEST_F(MainWindowTest, IconsAtTheSizesOfTheDpi) {
    // Icons are 16 and 32 pixels at 96 DPI, so at 120 DPI they become 20 and 40.
    MonitorDpi(120);
    window = CreateMainWindow();
    auto small = emulator::IconInfo(emulator::WindowIcon(window, false));
    auto big = emulator::IconInfo(emulator::WindowIcon(window, true));
    ASSERT_TRUE(small && big);
    EXPECT_EQ(small->width, 20);
    EXPECT_EQ(small->height, 20);
    EXPECT_EQ(big->width, 40);
    EXPECT_EQ(big->height, 40);
}

TEST_F(MainWindowTest, AnIconThatCannotBeLoadedLeavesTheOneThere) {
    emulator::FailIconLoads(static_cast<int32_t>(0x80004005u));
    window = CreateMainWindow();
    EXPECT_EQ(emulator::WindowIcon(window, false), nullptr);
    // With no icon loaded there is none to replace, so nothing may be destroyed.
    EXPECT_EQ(CallsTo("DestroyIcon"), 0u);
    EXPECT_EQ(emulator::IconsHeld(), 0u);
}

TEST_F(MainWindowTest, ADpiChangeMovesRelaysAndReplacesFontsAfterHandingThemOver) {
    // Set before creation, which makes the fonts: this row needs one of its own and the others
    // share one, hence the two fonts held.
    ControlTable[ControlRow::StatusLine].flags = ControlFlags::Bold | ControlFlags::Italic;
    ControlTable[ControlRow::StatusLine].fontPoints = 12;
    window = CreateMainWindow();
    ASSERT_EQ(emulator::FontsHeld(), 2u);
    platform::Handle oldShared = sharedFont;
    platform::Handle oldOwn = ControlTable[ControlRow::StatusLine].ownFont;
    ASSERT_NE(oldOwn, nullptr);

    std::vector<platform::Handle> relayed;
    // Messages to the main window itself are left out, so that relayed holds just what it passes
    // on to its controls, in the order of the table.
    emulator::WatchMessages([&](platform::Handle to, uint32_t message, uintptr_t, intptr_t) {
        if (message == platform::WM_DPICHANGED && to != window) relayed.push_back(to);
    });
    // A Rect holds edges, not sizes: right and bottom are 700 and 450, which places the window at
    // (100, 50) with 600 by 400. The DPI comes in wParam, X in the low word and Y in the high
    // word.
    platform::Rect suggested{100, 50, 100 + 600, 50 + 400};
    Send(platform::WM_DPICHANGED, 144u | 144u << 16, reinterpret_cast<intptr_t>(&suggested));
    // The watcher refers to local variables of this test, so it is taken away before they go out
    // of scope.
    emulator::WatchMessages(nullptr);

    EXPECT_EQ(dpiX, 144);
    EXPECT_EQ(emulator::WindowPlacement(window), (WindowRect{100, 50, 600, 400}));
    EXPECT_EQ(emulator::WindowPlacement(Window(ControlRow::UpdateButton)), (WindowRect{15, 214, 210, 34}));
    std::vector<platform::Handle> children;
    for (const ControlSpec& row : ControlTable) children.push_back(row.window);
    EXPECT_EQ(relayed, children);

    // A font is deleted only once the controls that used it have their new one.
    auto log = emulator::CallLog();
    // An index stays 0 if its call is not in the log, so a font that was never deleted fails the
    // comparisons below, as no index is less than 0.
    size_t lastSetFont = 0, statusSetFont = 0, sharedDeleted = 0, ownDeleted = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].function == "SendMessageW" && log[i].value == platform::WM_SETFONT) {
            lastSetFont = i;
            if (log[i].handle == reinterpret_cast<uintptr_t>(Window(ControlRow::StatusLine))) statusSetFont = i;
        }
        if (log[i].function == "DeleteObject" && log[i].handle == reinterpret_cast<uintptr_t>(oldShared)) {
            sharedDeleted = i;
        }
        if (log[i].function == "DeleteObject" && log[i].handle == reinterpret_cast<uintptr_t>(oldOwn)) ownDeleted = i;
    }
    EXPECT_LT(lastSetFont, sharedDeleted);
    EXPECT_LT(statusSetFont, ownDeleted);
    EXPECT_FALSE(emulator::FontDescription(oldShared).has_value());
    EXPECT_FALSE(emulator::FontDescription(oldOwn).has_value());
    EXPECT_EQ(emulator::FontsHeld(), 2u);
    EXPECT_EQ(emulator::IconsHeld(), 2u);  // the replaced ones destroyed

    auto own = emulator::FontDescription(emulator::WindowFont(Window(ControlRow::StatusLine)));
    ASSERT_TRUE(own.has_value());
    // At 144 DPI the row's 12 points give 12 * 144 / 72 = 24, and the shared 10 points give 20.
    // Bold shows as weight 700.
    EXPECT_EQ(own->lfHeight, -24);
    EXPECT_EQ(own->lfWeight, 700);
    EXPECT_EQ(own->lfItalic, 1);
    EXPECT_EQ(emulator::FontDescription(emulator::WindowFont(Window(ControlRow::ModeLabel)))->lfHeight, -20);
    EXPECT_FALSE(ReachedDefault(platform::WM_DPICHANGED));
}

// A row's own font is made from a description read back from the shared one. When that read fails,
// the row has no font of its own and is given the shared one, so one font is held instead of two.
TEST_F(MainWindowTest, ARowThatCannotReadTheBaseFontUsesIt) {
    ControlTable[ControlRow::StatusLine].flags = ControlFlags::Bold;
    emulator::FailGetObject(true);
    window = CreateMainWindow();
    EXPECT_EQ(ControlTable[ControlRow::StatusLine].ownFont, nullptr);
    EXPECT_EQ(emulator::WindowFont(Window(ControlRow::StatusLine)), sharedFont);
    EXPECT_EQ(emulator::FontsHeld(), 1u);
}

// When no font can be made, the window is still created, and the controls and sharedFont are left
// with null.
TEST_F(MainWindowTest, WithoutFontsTheControlsGetNone) {
    emulator::FailFontCreation(true);
    window = CreateMainWindow();
    EXPECT_EQ(emulator::WindowFont(Window(ControlRow::ModeLabel)), nullptr);
    EXPECT_EQ(sharedFont, nullptr);
}

}  // namespace
