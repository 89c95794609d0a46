/*
 * Sets the window's dark-mode attribute from the system's answer, and recognises the settings
 * message that announces a new colour set by its text.
 */
#include "app/title_bar_theme.h"

#include "app/optional_export.h"
#include "platform/window_appearance.h"
#include "platform/window_program.h"

void ApplyTitleBarTheme(platform::Handle window) {
    void* address = FindOptionalExport(darkThemeExport, u"uxtheme.dll", platform::ExportOrdinal(132));
    uint32_t dark = 0;
    // The mask drops whatever lies above the low byte: 0x101 gives 1, 0x100 gives 0.
    if (address != nullptr) dark = reinterpret_cast<platform::AppsUseDarkThemeFunction>(address)() & 0xFF;
    platform::DwmSetWindowAttribute(window, platform::DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

bool SameText(TextSlice a, TextSlice b) {
    if (a.length != b.length) return false;
    for (uint32_t i = 0; i < a.length; ++i) {
        if (a.units[i] != b.units[i]) return false;
    }
    return true;
}

bool IsColourSetChange(uintptr_t wParam, intptr_t lParam) {
    // The null test must come before lParam is read as a string.
    if (wParam != 0 || lParam == 0) return false;
    return SameText(SliceOf(reinterpret_cast<const char16_t*>(lParam)), Literal(u"ImmersiveColorSet"));
}
