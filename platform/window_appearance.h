// The window's looks beyond GDI: the common controls, the monitor and its
// DPI, icons, and the title bar's theme. Each function mirrors its Win32
// call one for one; the two optional exports are only typed here, since
// they are found at run time.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling; where windows.h is included
// first its macros of the same names are set aside for these declarations.
#pragma push_macro("MONITOR_DEFAULTTOPRIMARY")
#undef MONITOR_DEFAULTTOPRIMARY
#pragma push_macro("MDT_EFFECTIVE_DPI")
#undef MDT_EFFECTIVE_DPI
#pragma push_macro("DWMWA_USE_IMMERSIVE_DARK_MODE")
#undef DWMWA_USE_IMMERSIVE_DARK_MODE
#pragma push_macro("ICC_WIN95_CLASSES")
#undef ICC_WIN95_CLASSES
#pragma push_macro("ICC_STANDARD_CLASSES")
#undef ICC_STANDARD_CLASSES

namespace platform {

enum : uint32_t {
    MONITOR_DEFAULTTOPRIMARY = 0x00000001,
    MDT_EFFECTIVE_DPI = 0,
    DWMWA_USE_IMMERSIVE_DARK_MODE = 20,
    ICC_WIN95_CLASSES = 0x000000FF,
    ICC_STANDARD_CLASSES = 0x00004000,
};

// INITCOMMONCONTROLSEX.
struct InitCommonControls {
    MV_DWORD dwSize;
    MV_DWORD dwICC;
};

// GetDpiForMonitor in SHCore.dll, found at run time: the monitor, the kind of
// DPI, and the pair through the two out-parameters; an HRESULT.
using GetDpiForMonitorFunction = int32_t(MV_WINAPI*)(Handle monitor, int32_t type, uint32_t* dpiX, uint32_t* dpiY);
// uxtheme.dll's export 132, found at run time: whether applications use the
// dark theme, in the low byte of its result.
using AppsUseDarkThemeFunction = uint32_t(MV_WINAPI*)();

bool InitCommonControlsEx(const InitCommonControls* controls);
Handle MonitorFromWindow(Handle window, uint32_t flags);

// An icon resource of the module at the size asked for, scaled down from the
// next larger image; an HRESULT, with the icon through `icon`.
int32_t LoadIconWithScaleDown(Handle instance, const char16_t* name, int32_t width, int32_t height, Handle* icon);
bool DestroyIcon(Handle icon);

// An HRESULT.
int32_t DwmSetWindowAttribute(Handle window, uint32_t attribute, const void* value, uint32_t size);

}  // namespace platform

#pragma pop_macro("MONITOR_DEFAULTTOPRIMARY")
#pragma pop_macro("MDT_EFFECTIVE_DPI")
#pragma pop_macro("DWMWA_USE_IMMERSIVE_DARK_MODE")
#pragma pop_macro("ICC_WIN95_CLASSES")
#pragma pop_macro("ICC_STANDARD_CLASSES")
