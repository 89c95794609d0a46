// What the window and the update worker need of the controls (the card list,
// the value fields, the status line and the button): their texts, their
// state, their fonts and the card list's items. Any thread may call: a call
// made off the window's own thread is carried out on that thread while the
// caller waits, so the worker never touches a control's state itself. Texts
// are copied before the call returns, and a call addressed to a control that
// was never made (none) has no effect.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling, which <windows.h> makes macros
// of: a file that needs both includes this header first, and its own file
// in platform/win32/ checks each value against Win32's (seam_constants.h).

namespace platform {

// Messages.
enum : uint32_t {
    WM_ENABLE = 0x000A,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_SETFONT = 0x0030,
    WM_GETFONT = 0x0031,
    WM_COMMAND = 0x0111,
    BM_CLICK = 0x00F5,
    CB_ADDSTRING = 0x0143,
    CB_DELETESTRING = 0x0144,
    CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147,
    CB_GETLBTEXT = 0x0148,
    CB_GETLBTEXTLEN = 0x0149,
    CB_RESETCONTENT = 0x014B,
    CB_SETCURSEL = 0x014E,
};

// Results of the combo box messages.
constexpr intptr_t CB_OKAY = 0;
constexpr intptr_t CB_ERR = -1;
constexpr intptr_t CB_ERRSPACE = -2;

// Notification codes, in the high 16 bits of a WM_COMMAND's wParam.
enum : uint16_t {
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
    CBN_DROPDOWN = 7,
};

// Styles of the controls.
enum : uint32_t {
    WS_TABSTOP = 0x00010000,
    CBS_DROPDOWNLIST = 0x0003,
    SS_LEFT = 0x0000,
    SS_RIGHT = 0x0002,
    SS_CENTERIMAGE = 0x0200,
    BS_PUSHBUTTON = 0x0000,
};

// Virtual-key codes.
enum : int {
    VK_MENU = 0x12,
    VK_F10 = 0x79,
};

intptr_t SendMessageW(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool SetWindowTextW(Handle window, const char16_t* text);
// Gives whether the window was disabled before, as Win32 does.
bool EnableWindow(Handle window, bool enable);
bool IsWindowEnabled(Handle window);
// Bit 15: the key is down; bit 0: it is toggled.
int16_t GetKeyState(int key);

}  // namespace platform
