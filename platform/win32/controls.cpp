// The controls seam over the real Win32 calls; nothing more than the call.
#include "platform/controls.h"

#include <cstdint>

// The seam spells its constants as Win32 does, so they are captured here
// before <windows.h> turns the same names into macros, and compared after.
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

#define MV_SEAM_VALUE(name) static_cast<int64_t>(platform::name),
static constexpr int64_t seamValues[] = {MV_CONTROL_CONSTANTS(MV_SEAM_VALUE)};

#include <windows.h>

#define MV_WIN32_VALUE(name) static_cast<int64_t>(name),
static constexpr int64_t win32Values[] = {MV_CONTROL_CONSTANTS(MV_WIN32_VALUE)};

static constexpr bool SameValues() {
    for (size_t i = 0; i < sizeof(seamValues) / sizeof(seamValues[0]); ++i) {
        if (seamValues[i] != win32Values[i]) return false;
    }
    return true;
}
static_assert(SameValues(), "a control constant differs from its Win32 value");

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

intptr_t SendMessageW(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return ::SendMessageW(static_cast<HWND>(window), message, wParam, lParam);
}

bool SetWindowTextW(Handle window, const char16_t* text) {
    return ::SetWindowTextW(static_cast<HWND>(window), reinterpret_cast<const wchar_t*>(text)) != FALSE;
}

bool EnableWindow(Handle window, bool enable) { return ::EnableWindow(static_cast<HWND>(window), enable) != FALSE; }
bool IsWindowEnabled(Handle window) { return ::IsWindowEnabled(static_cast<HWND>(window)) != FALSE; }
int16_t GetKeyState(int key) { return ::GetKeyState(key); }

}  // namespace platform
