// What the window needs for its looks beyond GDI: the common controls made
// ready, the monitor that holds the window, its icons at a given size, and
// the title bar's dark or light frame. Calls are made on the window's thread.
// The DPI and dark-mode queries are optional system exports, only typed
// here: the caller finds them at run time and does without them when they
// are missing. A failure is reported in the result.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling, which <windows.h> makes macros
// of: a file that needs both includes this header first, and its own file
// in platform/win32/ checks each value against Win32's (seam_constants.h).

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
