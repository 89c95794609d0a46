/*
 * Rebuilds the fonts and icons from the current dpiX and dpiY, so a change of DPI takes effect
 * only when the refresh runs again. One base font is made first, and each row of the control table
 * either shares it or gets a variant derived from it. The old shared font is replaced after that
 * walk, and the icons come last, sent to mainWindow.
 */
#include "app/window_fonts.h"

#include "app/dpi.h"
#include "app/window_state.h"
#include "platform/controls.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window_appearance.h"
#include "platform/window_program.h"

platform::Handle sharedFont = nullptr;

namespace {

constexpr int32_t BasePoints = 10;
constexpr uint16_t IconResource = 101;

platform::LogFont BaseFont() {
    platform::LogFont font{};
    font.lfHeight = FontHeight(BasePoints, dpiY);
    const char16_t face[] = u"Segoe UI";
    // The copy stops before the terminating 0; the zeroed record already supplies it.
    for (uint32_t i = 0; face[i] != 0; ++i) font.lfFaceName[i] = face[i];
    return font;
}

// The row's own font when it asks for one and the base font can be read
// back; otherwise the base font.
platform::Handle RowFont(const ControlSpec& row, platform::Handle baseFont) {
    ControlFlags flags = LoadShared(row.flags);
    if (row.fontPoints == 0 && !HasAny(flags, ControlFlags::Bold | ControlFlags::Italic)) return baseFont;
    platform::LogFont font{};
    // Starting from the base font's record keeps its face and height, so a row that asks only for
    // Bold differs in weight alone.
    if (platform::GetObjectW(baseFont, sizeof(font), &font) == 0) return baseFont;
    if (row.fontPoints != 0) font.lfHeight = FontHeight(row.fontPoints, dpiY);
    font.lfWeight = HasAny(flags, ControlFlags::Bold) ? platform::FW_BOLD : platform::FW_NORMAL;
    font.lfItalic = HasAny(flags, ControlFlags::Italic) ? 1 : 0;
    // A failure here gives null: WM_SETFONT takes that as the system font, and the row then
    // records no font of its own.
    return platform::CreateFontIndirectW(&font);
}

void SetIcon(platform::Handle instance, int32_t widthMetric, int32_t heightMetric, int32_t which) {
    int32_t width = ScaleToDpi(platform::GetSystemMetrics(widthMetric), dpiX);
    int32_t height = ScaleToDpi(platform::GetSystemMetrics(heightMetric), dpiY);
    platform::Handle icon = nullptr;
    if (platform::LoadIconWithScaleDown(instance, platform::IntResourceName(IconResource), width, height, &icon) < 0) {
        return;  // the window keeps the icon it has
    }
    auto replaced = reinterpret_cast<platform::Handle>(platform::SendMessageW(
        mainWindow, platform::WM_SETICON, static_cast<uintptr_t>(which), reinterpret_cast<intptr_t>(icon)));
    // WM_SETICON returns the icon it displaced, null the first time, and only now is the window
    // done with it.
    if (replaced != nullptr) platform::DestroyIcon(replaced);
}

}  // namespace

int32_t FontHeight(int32_t points, int32_t dpi) { return static_cast<int32_t>(int64_t{points} * int64_t{dpi} / -72); }

void RefreshFontsAndIcons() {
    platform::LogFont base = BaseFont();
    platform::Handle baseFont = platform::CreateFontIndirectW(&base);
    for (ControlSpec& row : ControlTable) {
        platform::Handle font = RowFont(row, baseFont);
        platform::SendMessageW(row.window, platform::WM_SETFONT, reinterpret_cast<uintptr_t>(font), 1);
        if (row.ownFont != nullptr) platform::DeleteObject(row.ownFont);
        // The base font is not recorded as a row's own, or the next refresh would delete it once
        // for the row and again as the shared font.
        row.ownFont = font != baseFont ? font : nullptr;
    }
    // This waits until the loop has ended, because a control not yet reached still draws with the
    // old shared font.
    if (sharedFont != nullptr) platform::DeleteObject(sharedFont);
    sharedFont = baseFont;

    platform::Handle instance = platform::GetModuleHandleW(nullptr);
    SetIcon(instance, platform::SM_CXSMICON, platform::SM_CYSMICON, platform::ICON_SMALL);
    SetIcon(instance, platform::SM_CXICON, platform::SM_CYICON, platform::ICON_BIG);
}
