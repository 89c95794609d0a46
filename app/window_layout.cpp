/*
 * Turns the 96 DPI geometry into pixels for the window and its controls. The window's size is
 * worked out from the client area it must hold, then applied without moving it; the controls are
 * placed separately, from the rows of the control table.
 */
#include "app/window_layout.h"

#include "app/dpi.h"
#include "app/window_state.h"

platform::Point WindowSizeForClient(platform::Handle window) {
    platform::Rect rect{0, 0, ScaleToDpi(380, dpiX), ScaleToDpi(176, dpiY)};
    uint32_t style = static_cast<uint32_t>(platform::GetWindowLongW(window, platform::GWL_STYLE));
    uint32_t exStyle = static_cast<uint32_t>(platform::GetWindowLongW(window, platform::GWL_EXSTYLE));
    platform::AdjustWindowRectEx(&rect, style, platform::GetMenu(window) != nullptr, exStyle);
    // The adjustment moves left and top below zero to make room for the frame, so the size is a
    // difference, not right and bottom alone.
    return platform::Point{rect.right - rect.left, rect.bottom - rect.top};
}

void SizeWindowForDpi(platform::Handle window) {
    platform::Point size = WindowSizeForClient(window);
    platform::SetWindowPos(window, nullptr, 0, 0, size.x, size.y,
                           platform::SWP_NOMOVE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

void LayoutControls() {
    // One batch, so that the window repaints once for the whole layout.
    platform::Handle batch = platform::BeginDeferWindowPos(static_cast<int32_t>(ControlCount));
    for (const ControlSpec& row : ControlTable) {
        if (row.window == nullptr) continue;
        uint32_t flags = platform::SWP_NOZORDER | platform::SWP_NOACTIVATE;
        // A Hidden row is still placed, so its rectangle is right if it is shown later; leaving
        // the flag out does not hide a control that is already visible.
        if (!HasAny(LoadShared(row.flags), ControlFlags::Hidden)) flags |= platform::SWP_SHOWWINDOW;
        // Each call may return a different batch handle, and the next call must use that one.
        batch = platform::DeferWindowPos(batch, row.window, nullptr, ScaleToDpi(row.x, dpiX), ScaleToDpi(row.y, dpiY),
                                         ScaleToDpi(row.width, dpiX), ScaleToDpi(row.height, dpiY), flags);
    }
    platform::EndDeferWindowPos(batch);
}
