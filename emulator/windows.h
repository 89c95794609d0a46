// The emulated windows and controls: what the window calls of the seam act
// on. Tests make controls and windows here, read back what the program did
// to them, and act as the user does (pick a row, hold a key).
//
// A window made with a window procedure gets its messages through it; the
// standard controls ("ComboBox", "Static", "Button") answer their messages
// the way the real ones do. Calls from any thread are safe: messages are
// handled one at a time, as on the window's own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/emulator.h"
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

// --- Keyboard -------------------------------------------------------------
// What GetKeyState reports for a key: bit 15 while it is down, bit 0 when
// toggled. Every key starts up and untoggled.
void SetKeyState(int key, int16_t state);
inline void HoldKey(int key, bool down) { SetKeyState(key, down ? int16_t(-0x8000) : int16_t(0)); }

}  // namespace emulator
