// The common controls, monitor, icon and title bar calls over the real
// Win32 API; nothing more than the call.
#include "platform/window_appearance.h"

#include <cstdint>

// clang-format off
#define MV_APPEARANCE_CONSTANTS(X) \
    X(MONITOR_DEFAULTTOPRIMARY) \
    X(MDT_EFFECTIVE_DPI) \
    X(ICC_WIN95_CLASSES) \
    X(ICC_STANDARD_CLASSES)
// clang-format on

// Captured before <windows.h> turns the same names into macros.
#define MV_SEAM_VALUE(name) static_cast<int64_t>(platform::name),
static constexpr int64_t seamValues[] = {MV_APPEARANCE_CONSTANTS(MV_SEAM_VALUE)};

#include <windows.h>
// windows.h first: these need its types.
#include <commctrl.h>
#include <dwmapi.h>
#include <shellscalingapi.h>

#define MV_WIN32_VALUE(name) static_cast<int64_t>(name),
static constexpr int64_t win32Values[] = {MV_APPEARANCE_CONSTANTS(MV_WIN32_VALUE)};

static constexpr bool SameValues() {
    for (size_t i = 0; i < sizeof(seamValues) / sizeof(seamValues[0]); ++i) {
        if (seamValues[i] != win32Values[i]) return false;
    }
    return true;
}
static_assert(SameValues(), "an appearance constant differs from its Win32 value");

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
