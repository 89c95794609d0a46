/*
 * Holds the two DPI values the layout uses and scales by them. DetectDpi overwrites both,
 * preferring the monitor's own figure to the screen's.
 */
#include "app/dpi.h"

#include "app/optional_export.h"
#include "platform/gdi.h"
#include "platform/window_appearance.h"

int32_t dpiX = 96;
int32_t dpiY = 96;

int32_t ScaleToDpi(int32_t value, int32_t dpi) {
    // Multiplying before dividing keeps the precision: 43 at 120 DPI is 5160 / 96 = 53.75, which
    // gives 53.
    int64_t quotient = int64_t{value} * int64_t{dpi} / 96;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(quotient)));
}

void DetectDpi(platform::Handle window) {
    void* address = FindOptionalExport(dpiForMonitorExport, u"SHCore.dll", "GetDpiForMonitor");
    if (address != nullptr) {
        auto getDpiForMonitor = reinterpret_cast<platform::GetDpiForMonitorFunction>(address);
        platform::Handle monitor = platform::MonitorFromWindow(window, platform::MONITOR_DEFAULTTOPRIMARY);
        uint32_t x = 0;
        uint32_t y = 0;
        if (getDpiForMonitor(monitor, platform::MDT_EFFECTIVE_DPI, &x, &y) >= 0) {
            dpiX = static_cast<int32_t>(x);
            dpiY = static_cast<int32_t>(y);
            return;
        }
    }
    // Reached when the export is missing or its call returned a negative result; a null window
    // asks for the whole screen's context.
    platform::Handle screen = platform::GetDC(nullptr);
    dpiX = platform::GetDeviceCaps(screen, platform::LOGPIXELSX);
    dpiY = platform::GetDeviceCaps(screen, platform::LOGPIXELSY);
    platform::ReleaseDC(nullptr, screen);
}
