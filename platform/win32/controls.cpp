// The controls seam over the real Win32 calls; nothing more than the call.
#include "platform/controls.h"
#include "platform/win32/seam_constants.h"

#include <cstdint>

// The seam's constants, checked against Win32's (seam_constants.h).
// clang-format off
#define MV_CONTROL_CONSTANTS(X) \
    X(WM_ENABLE) \
    X(WM_SETTEXT) \
    X(WM_GETTEXT) \
    X(WM_GETTEXTLENGTH) \
    X(WM_SETFONT) \
    X(WM_GETFONT) \
    X(WM_COMMAND) \
    X(BM_CLICK) \
    X(CB_ADDSTRING) \
    X(CB_DELETESTRING) \
    X(CB_GETCOUNT) \
    X(CB_GETCURSEL) \
    X(CB_GETLBTEXT) \
    X(CB_GETLBTEXTLEN) \
    X(CB_RESETCONTENT) \
    X(CB_SETCURSEL) \
    X(CB_OKAY) \
    X(CB_ERR) \
    X(CB_ERRSPACE) \
    X(BN_CLICKED) \
    X(CBN_SELCHANGE) \
    X(CBN_DROPDOWN) \
    X(WS_TABSTOP) \
    X(CBS_DROPDOWNLIST) \
    X(SS_LEFT) \
    X(SS_RIGHT) \
    X(SS_CENTERIMAGE) \
    X(BS_PUSHBUTTON) \
    X(VK_MENU) \
    X(VK_F10)
// clang-format on

MV_CAPTURE_SEAM_VALUES(MV_CONTROL_CONSTANTS)

#include <windows.h>

MV_CHECK_WIN32_VALUES(MV_CONTROL_CONSTANTS, "a control constant differs from its Win32 value")

namespace platform {

// Returns only once the window's procedure has handled the message, so a call to another thread's
// window blocks until that thread gets to it. The result's meaning depends on the message, hence
// no conversion to bool.
intptr_t SendMessageW(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return ::SendMessageW(static_cast<HWND>(window), message, wParam, lParam);
}

bool SetWindowTextW(Handle window, const char16_t* text) {
    // wchar_t is 16 bits wide on Windows, so the cast changes the type and not the text.
    return ::SetWindowTextW(static_cast<HWND>(window), reinterpret_cast<const wchar_t*>(text)) != FALSE;
}

// The result is the earlier state, not success: true when the window was disabled before the call.
// Enabling a window that is already enabled gives false.
bool EnableWindow(Handle window, bool enable) { return ::EnableWindow(static_cast<HWND>(window), enable) != FALSE; }
bool IsWindowEnabled(Handle window) { return ::IsWindowEnabled(static_cast<HWND>(window)) != FALSE; }
// Negative while the key is down, since the top bit carries that; the lowest bit is the toggle
// state.
int16_t GetKeyState(int key) { return ::GetKeyState(key); }

}  // namespace platform
