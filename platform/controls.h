// The window calls made on controls (the card list, the value fields, the
// status line and the button), from the user-interface thread and from the
// update worker alike. Each mirrors its Win32 call one for one; Win32 hands a
// call from another thread to the window's own thread and waits for it.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling; where windows.h is included
// first its macros of the same names are set aside for these declarations.
#pragma push_macro("WM_ENABLE")
#undef WM_ENABLE
#pragma push_macro("WM_SETTEXT")
#undef WM_SETTEXT
#pragma push_macro("WM_GETTEXT")
#undef WM_GETTEXT
#pragma push_macro("WM_GETTEXTLENGTH")
#undef WM_GETTEXTLENGTH
#pragma push_macro("WM_SETFONT")
#undef WM_SETFONT
#pragma push_macro("WM_GETFONT")
#undef WM_GETFONT
#pragma push_macro("WM_COMMAND")
#undef WM_COMMAND
#pragma push_macro("BM_CLICK")
#undef BM_CLICK
#pragma push_macro("CB_ADDSTRING")
#undef CB_ADDSTRING
#pragma push_macro("CB_DELETESTRING")
#undef CB_DELETESTRING
#pragma push_macro("CB_GETCOUNT")
#undef CB_GETCOUNT
#pragma push_macro("CB_GETCURSEL")
#undef CB_GETCURSEL
#pragma push_macro("CB_GETLBTEXT")
#undef CB_GETLBTEXT
#pragma push_macro("CB_GETLBTEXTLEN")
#undef CB_GETLBTEXTLEN
#pragma push_macro("CB_RESETCONTENT")
#undef CB_RESETCONTENT
#pragma push_macro("CB_SETCURSEL")
#undef CB_SETCURSEL
#pragma push_macro("BN_CLICKED")
#undef BN_CLICKED
#pragma push_macro("CBN_SELCHANGE")
#undef CBN_SELCHANGE
#pragma push_macro("CBN_DROPDOWN")
#undef CBN_DROPDOWN
#pragma push_macro("WS_TABSTOP")
#undef WS_TABSTOP
#pragma push_macro("CBS_DROPDOWNLIST")
#undef CBS_DROPDOWNLIST
#pragma push_macro("SS_LEFT")
#undef SS_LEFT
#pragma push_macro("SS_RIGHT")
#undef SS_RIGHT
#pragma push_macro("SS_CENTERIMAGE")
#undef SS_CENTERIMAGE
#pragma push_macro("BS_PUSHBUTTON")
#undef BS_PUSHBUTTON
#pragma push_macro("VK_MENU")
#undef VK_MENU
#pragma push_macro("VK_F10")
#undef VK_F10
#pragma push_macro("CB_OKAY")
#undef CB_OKAY
#pragma push_macro("CB_ERR")
#undef CB_ERR
#pragma push_macro("CB_ERRSPACE")
#undef CB_ERRSPACE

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

#pragma pop_macro("WM_ENABLE")
#pragma pop_macro("WM_SETTEXT")
#pragma pop_macro("WM_GETTEXT")
#pragma pop_macro("WM_GETTEXTLENGTH")
#pragma pop_macro("WM_SETFONT")
#pragma pop_macro("WM_GETFONT")
#pragma pop_macro("WM_COMMAND")
#pragma pop_macro("BM_CLICK")
#pragma pop_macro("CB_ADDSTRING")
#pragma pop_macro("CB_DELETESTRING")
#pragma pop_macro("CB_GETCOUNT")
#pragma pop_macro("CB_GETCURSEL")
#pragma pop_macro("CB_GETLBTEXT")
#pragma pop_macro("CB_GETLBTEXTLEN")
#pragma pop_macro("CB_RESETCONTENT")
#pragma pop_macro("CB_SETCURSEL")
#pragma pop_macro("BN_CLICKED")
#pragma pop_macro("CBN_SELCHANGE")
#pragma pop_macro("CBN_DROPDOWN")
#pragma pop_macro("WS_TABSTOP")
#pragma pop_macro("CBS_DROPDOWNLIST")
#pragma pop_macro("SS_LEFT")
#pragma pop_macro("SS_RIGHT")
#pragma pop_macro("SS_CENTERIMAGE")
#pragma pop_macro("BS_PUSHBUTTON")
#pragma pop_macro("VK_MENU")
#pragma pop_macro("VK_F10")
#pragma pop_macro("CB_OKAY")
#pragma pop_macro("CB_ERR")
#pragma pop_macro("CB_ERRSPACE")
