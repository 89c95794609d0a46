// The common controls, monitor, icon and title bar calls over the real
// Win32 API; nothing more than the call.
#include "platform/window_appearance.h"
#include "platform/win32/seam_constants.h"

#include <cstdint>

// clang-format off
#define MV_APPEARANCE_CONSTANTS(X) \
    X(MONITOR_DEFAULTTOPRIMARY) \
    X(MDT_EFFECTIVE_DPI) \
    X(ICC_WIN95_CLASSES) \
    X(ICC_STANDARD_CLASSES)
// clang-format on

// Captured before <windows.h> turns the same names into macros.
MV_CAPTURE_SEAM_VALUES(MV_APPEARANCE_CONSTANTS)

#include <windows.h>
// windows.h first: these need its types.
#include <commctrl.h>
#include <dwmapi.h>
#include <shellscalingapi.h>

MV_CHECK_WIN32_VALUES(MV_APPEARANCE_CONSTANTS, "an appearance constant differs from its Win32 value")

namespace platform {

// MinGW's dwmapi.h does not name DWMWA_USE_IMMERSIVE_DARK_MODE (20); the
// seam's value is the documented one.
static_assert(sizeof(InitCommonControls) == sizeof(INITCOMMONCONTROLSEX));
// The run-time exports are called through these types, so they must be the
// platform's own.
static_assert(sizeof(decltype(&::GetDpiForMonitor)) == sizeof(GetDpiForMonitorFunction));

bool InitCommonControlsEx(const InitCommonControls* controls) {
    return ::InitCommonControlsEx(reinterpret_cast<const INITCOMMONCONTROLSEX*>(controls)) != FALSE;
}

Handle MonitorFromWindow(Handle window, uint32_t flags) {
    return ::MonitorFromWindow(static_cast<HWND>(window), flags);
}

int32_t LoadIconWithScaleDown(Handle instance, const char16_t* name, int32_t width, int32_t height, Handle* icon) {
    HICON loaded = nullptr;
    HRESULT result = ::LoadIconWithScaleDown(static_cast<HINSTANCE>(instance), reinterpret_cast<PCWSTR>(name), width,
                                             height, &loaded);
    *icon = loaded;
    return result;
}

bool DestroyIcon(Handle icon) { return ::DestroyIcon(static_cast<HICON>(icon)) != FALSE; }

int32_t DwmSetWindowAttribute(Handle window, uint32_t attribute, const void* value, uint32_t size) {
    return ::DwmSetWindowAttribute(static_cast<HWND>(window), attribute, value, size);
}

}  // namespace platform
