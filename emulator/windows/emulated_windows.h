// The emulated windows and controls: what the window calls of the seam act
// on. Tests make controls and windows here, read back what the program did
// to them, and act as the user does (pick a row, hold a key).
//
// A window made with a window procedure gets its messages through it; the
// standard controls ("ComboBox", "Static", "Button") answer their messages
// the way the real ones do. Calls from any thread are safe: messages are
// handled one at a time, as on the window's own thread.
//
// Window handles are not kernel handles: they never count in HandlesHeld.
//
// The folder emulates the user-interface side of the seam: the window manager
// (classes, creation, positions, the default procedure, message boxes;
// window_manager.cpp), the standard controls (controls.cpp), the message queue
// and loop (message_loop.cpp), GDI and the window's appearance (fonts,
// brushes, icons, DPI, the monitor, the title bar; gdi.cpp), the program's
// module (its file name, version resource, the optional system libraries and
// the end of the process; program_module.cpp), and the settings in the
// registry with the file dialog the window opens (registry_dialogs.h).
//
// Left out: painting and pixels (no device context draws anything, so what a
// window looks like is checked under Wine), focus and keyboard navigation
// beyond what IsDialogMessageW reports, timers, menus, and window threads of
// their own: every window lives on the one emulated user-interface thread.
//
// Call log records (emulator::Call), the main ones:
//   SendMessageW      handle: the window; value: the message; text: the string
//                     of WM_SETTEXT and CB_ADDSTRING; CallArguments: wParam, lParam
//   SetWindowTextW    handle: the window; text: the text
//   EnableWindow      handle: the window; value: 1 to enable, 0 to disable
//   IsWindowEnabled   handle: the window; value: 1 when enabled
//   GetKeyState       value: the key; CallArguments: the state given
//   CreateWindowExW   handle: the parent; text: the class; value: the style;
//                     CallArguments: exStyle, x, y, width, height, menu,
//                     instance, parameter, 1 when a window name was given
//   SetWindowPos, DeferWindowPos  handle: the window; value: the flags;
//                     CallArguments: x, y, width, height, ...
//   DefWindowProcW    handle: the window; value: the message
//   CreateFontIndirectW  handle: the font; value: the height; text: the face
//   DeleteObject, DestroyIcon  handle: the object
//   LoadLibraryExW, GetProcAddress  text: the library, the export ("#132" by
//                     ordinal); value: LoadLibraryExW's flags
//   DwmSetWindowAttribute  value: the attribute; CallArguments: the 32-bit value, the size
//   MessageBoxW       value: the type; text: the text (MessageBoxes has all)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/emulator.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/window.h"

namespace emulator {

// A window of the class, with the text, style and parent given; a window
// procedure is what a registered class gives it. Enabled unless the style
// has WS_DISABLED, visible only with WS_VISIBLE, at (0, 0) with size 0 x 0.
platform::Handle MakeWindow(const std::u16string& className, const std::u16string& text = u"",
                            platform::Handle parent = nullptr, uint32_t style = 0,
                            platform::WindowProcedure procedure = nullptr);

struct WindowRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const WindowRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

bool WindowExists(platform::Handle window);
size_t WindowsHeld();
std::u16string WindowClass(platform::Handle window);
std::u16string WindowText(platform::Handle window);  // a drop-down list shows its selected row
bool WindowEnabled(platform::Handle window);
bool WindowVisible(platform::Handle window);
uint32_t WindowStyle(platform::Handle window);
uint32_t WindowExStyle(platform::Handle window);
platform::Handle WindowParent(platform::Handle window);
// The window's rectangle: on the screen for a top-level window, in the
// parent's client area for a child.
WindowRect WindowPlacement(platform::Handle window);
platform::Handle WindowFont(platform::Handle window);
std::vector<std::u16string> ComboRows(platform::Handle comboBox);
int ComboSelection(platform::Handle comboBox);  // -1 when no row is selected

// The user picks a row: the selection changes and the parent is told with
// WM_COMMAND and CBN_SELCHANGE, as a real drop-down list does.
void UserSelectsRow(platform::Handle comboBox, int row);
// Changes the control's state behind the program's back (as another part of
// the system would), without any message.
void SetWindowEnabledQuietly(platform::Handle window, bool enabled);

// The further numbers of a window call's record in the call log: wParam and
// lParam of SendMessageW, the rectangle and flags of SetWindowPos, and so on.
std::vector<int64_t> CallArguments(const Call& call);

// Called with every message a window is sent, before the window handles it,
// on the sending thread: lets a test look at the program's state at that
// moment, or act as another thread would meanwhile. Null stops watching.
using MessageWatcher =
    std::function<void(platform::Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)>;
void WatchMessages(MessageWatcher watcher);

// --- Keyboard -------------------------------------------------------------
// What GetKeyState reports for a key: bit 15 while it is down, bit 0 when
// toggled. Every key starts up and untoggled.
void SetKeyState(int key, int16_t state);
inline void HoldKey(int key, bool down) { SetKeyState(key, down ? int16_t(-0x8000) : int16_t(0)); }

// ===========================================================================
// Beyond the controls: what the main window, start-up and the message loop
// meet. Every part starts as described at emulator::Reset().
// ===========================================================================

// --- Classes and windows ----------------------------------------------------------
// "ComboBox", "Static" and "Button" always exist; other classes exist once
// RegisterClassExW has registered them.
void FailRegisterClass(uint32_t error);  // the next RegisterClassExW fails
// Every CreateWindowExW of this class fails with the error from now on.
void FailWindowCreation(const std::u16string& className, uint32_t error);
size_t ClassesRegistered();
platform::Handle FocusWindow();
platform::Handle WindowIcon(platform::Handle window, bool big);
// A top-level window made with CW_USEDEFAULT is put here with this size.
constexpr WindowRect DefaultTopLevelRect = {60, 40, 640, 480};
// The client area's size of any window, after its frame.
WindowRect ClientRect(platform::Handle window);
// Deferred-positioning batches begun and not yet ended.
size_t BatchesOpen();

// --- Message queue and loop --------------------------------------------------------
// Posts a message for GetMessageW to return. PostQuitMessage's WM_QUIT comes
// after every message posted before.
void PostQueuedMessage(platform::Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Runs when GetMessageW finds the queue empty and no quit posted, so that a
// test can act as the user between messages; if the queue is still empty
// afterwards, GetMessageW fails (-1) instead of waiting forever.
void WhenQueueEmpty(std::function<void()> action);
std::optional<int32_t> QuitPosted();  // the exit code of a PostQuitMessage not yet taken

// --- Screen, monitor and optional libraries ------------------------------------------
// What GetDeviceCaps reports for LOGPIXELSX and LOGPIXELSY (96 at start).
void SetScreenDpi(int32_t x, int32_t y);
struct OptionalLibraries {
    bool shcoreLoads = true;
    bool shcoreExportsGetDpiForMonitor = true;
    int32_t getDpiForMonitorResult = 0;  // an HRESULT; negative fails
    uint32_t monitorDpiX = 96;
    uint32_t monitorDpiY = 96;
    bool uxthemeLoads = true;
    bool uxthemeExportsOrdinal132 = true;
    uint32_t appsUseDarkTheme = 0;  // the whole result; the window takes its low byte
};
void SetOptionalLibraries(OptionalLibraries libraries);
void SetSystemMetric(int32_t index, int32_t value);  // SM_CXICON 32 and SM_CXSMICON 16 at start

// --- GDI ---------------------------------------------------------------------------------
std::optional<platform::LogFont> FontDescription(platform::Handle font);  // none once deleted
size_t FontsHeld();
void FailFontCreation(bool fail);
void FailGetObject(bool fail);
// A device context as the system hands one to a colour message.
platform::Handle MakeDeviceContext();
struct DeviceContextState {
    int32_t backgroundMode = 2;  // OPAQUE
    uint32_t textColor = 0;
    uint32_t brushColor = 0xFFFFFF;
};
DeviceContextState DeviceContext(platform::Handle dc);
size_t DeviceContextsHeld();  // from GetDC, until ReleaseDC
platform::Handle StockObject(int32_t object);
platform::Handle SysColorBrush(int32_t index);

// --- Icons, common controls, title bar --------------------------------------------------
struct IconSize {
    int32_t width = 0;
    int32_t height = 0;
};
std::optional<IconSize> IconInfo(platform::Handle icon);  // none once destroyed
size_t IconsHeld();
// LoadIconWithScaleDown succeeds for icon 101 of the program's module; this
// makes it fail with the HRESULT (0 lets it succeed again).
void FailIconLoads(int32_t result);
void FailInitCommonControls(bool fail);

// --- Message boxes ------------------------------------------------------------------------
struct MessageBoxShown {
    platform::Handle owner = nullptr;
    std::u16string text;
    std::u16string caption;
    uint32_t type = 0;
};
std::vector<MessageBoxShown> MessageBoxes();

// --- The program's module and version resource --------------------------------------------
constexpr const char16_t* DefaultModulePath = u"C:\\Program Files\\Morvane\\MorvaneUpdater.exe";
platform::Handle ProgramModule();
void SetModuleFileName(const std::u16string& path);
void FailModuleFileName(bool fail);
struct VersionResource {
    std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
    // Keys below \StringFileInfo\, as the resource spells them: u"000904b0\\ProductName".
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    bool hasFixedInfo = true;
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
};
// The program's own, as its resource script writes it.
VersionResource ShippedVersionResource();
// None at start: the program's file then has no version resource.
void SetVersionResource(std::optional<VersionResource> resource);
void FailVersionInfoRead(bool fail);

}  // namespace emulator
