#include "app/main_window.h"

#include "app/alt_override.h"
#include "app/card_panel.h"
#include "app/dpi.h"
#include "app/optional_export.h"
#include "app/title_bar_theme.h"
#include "app/update_command.h"
#include "app/window_fonts.h"
#include "app/window_layout.h"
#include "app/window_state.h"
#include "firmware/catalogue.h"
#include "platform/controls.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/window.h"

namespace {

void CreateControls(platform::Handle window) {
    for (ControlSpec& row : ControlTable) {
        // A control that cannot be made stays without a window; the rest of
        // the window works without it.
        row.window = platform::CreateWindowExW(row.exStyle, row.className, row.text, row.style | platform::WS_CHILD, 0,
                                               0, 0, 0, window, nullptr, nullptr, nullptr);
    }
}

void EmptyCardList() {
    platform::AcquireSRWLockExclusive(&cardListLock);
    cardList.count = 0;
    platform::ReleaseSRWLockExclusive(&cardListLock);
    platform::SendMessageW(ControlTable[ControlRow::CardCombo].window, platform::CB_RESETCONTENT, 0, 0);
}

void OnCreate(platform::Handle window) {
    mainWindow = window;
    DetectDpi(window);
    ApplyTitleBarTheme(window);
    CreateControls(window);
    SizeWindowForDpi(window);
    LayoutControls();
    RefreshFontsAndIcons();
    RefreshCardDetails();  // nothing is selected yet: "(none)" and a disabled button
    LoadCatalogue();
    EmptyCardList();
    RescanCards();
}

void OnMinMaxInfo(platform::Handle window, intptr_t lParam) {
    auto* info = reinterpret_cast<platform::MinMaxInfo*>(lParam);
    info->ptMinTrackSize = WindowSizeForClient(window);
}

void OnCommand(uintptr_t wParam, intptr_t lParam) {
    auto from = reinterpret_cast<platform::Handle>(lParam);
    if (from == nullptr) return;  // menus and accelerators: the window has neither
    uint16_t code = static_cast<uint16_t>(wParam >> 16);
    if (from == ControlTable[ControlRow::CardCombo].window && code == platform::CBN_SELCHANGE) {
        RefreshCardDetails();
    } else if (from == ControlTable[ControlRow::UpdateButton].window) {
        UpdateCommand();
    }
}

// A control that asks for its colours and has its own: true with the brush
// to paint it on. Others are left to the default procedure.
bool OnControlColour(uintptr_t wParam, intptr_t lParam, intptr_t* brush) {
    auto dc = reinterpret_cast<platform::Handle>(wParam);
    auto control = reinterpret_cast<platform::Handle>(lParam);
    for (const ControlSpec& row : ControlTable) {
        ControlFlags flags = LoadShared(row.flags);
        if (row.window == nullptr || row.window != control ||
            !HasAny(flags, ControlFlags::OwnBackground | ControlFlags::OwnTextColor)) {
            continue;
        }
        platform::SetBkMode(dc, platform::TRANSPARENT);
        if (HasAny(flags, ControlFlags::OwnTextColor)) platform::SetTextColor(dc, LoadShared(row.textColor));
        if (HasAny(flags, ControlFlags::OwnBackground)) {
            platform::SetDCBrushColor(dc, row.backColor);
            *brush = reinterpret_cast<intptr_t>(platform::GetStockObject(platform::DC_BRUSH));
        } else {
            *brush = reinterpret_cast<intptr_t>(platform::GetSysColorBrush(platform::COLOR_BTNFACE));
        }
        return true;
    }
    return false;
}

void OnDpiChanged(platform::Handle window, uintptr_t wParam, intptr_t lParam) {
    dpiX = static_cast<int32_t>(wParam & 0xFFFF);
    dpiY = static_cast<int32_t>((wParam >> 16) & 0xFFFF);
    const auto* suggested = reinterpret_cast<const platform::Rect*>(lParam);
    platform::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
    LayoutControls();
    RefreshFontsAndIcons();
    for (platform::Handle child = platform::GetTopWindow(window); child != nullptr;
         child = platform::GetWindow(child, platform::GW_HWNDNEXT)) {
        platform::SendMessageW(child, platform::WM_DPICHANGED, wParam, lParam);
    }
}

}  // namespace

intptr_t MV_WINAPI MainWindowProc(platform::Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    using namespace platform;
    switch (message) {
        case WM_CREATE:
            OnCreate(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            LayoutControls();
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SETTINGCHANGE:
            if (IsColourSetChange(wParam, lParam)) ApplyTitleBarTheme(window);
            return 0;
        case WM_GETMINMAXINFO:
            OnMinMaxInfo(window, lParam);
            return 0;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            ApplyAltOverride(message, wParam);
            // Alt itself ends here, so holding it for the override never puts
            // the window into menu mode. Every other system key keeps the
            // system's handling: without it Alt+F4 could not close the window
            // and Alt+Space could not open its menu.
            if (wParam == VK_MENU) return 0;
            break;
        case WM_COMMAND:
            OnCommand(wParam, lParam);
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            intptr_t brush = 0;
            if (OnControlColour(wParam, lParam, &brush)) return brush;
            break;
        }
        case WM_LBUTTONDOWN:
            SetFocus(window);  // a click on the background takes the focus from the controls
            return 0;
        case WM_DEVICECHANGE:
            if (wParam == DBT_DEVNODES_CHANGED) RescanCards();
            return 1;
        case WM_DPICHANGED:
            OnDpiChanged(window, wParam, lParam);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ResetMainWindowState() {
    dpiX = 96;
    dpiY = 96;
    sharedFont = nullptr;
    dpiForMonitorExport = OptionalExport{};
    darkThemeExport = OptionalExport{};
}
