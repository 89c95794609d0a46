// The window seam over the real Win32 calls; nothing more than the call.
#include "platform/window.h"
#include "platform/win32/seam_constants.h"

#include <cstddef>
#include <cstdint>

// The seam's constants, checked against Win32's (seam_constants.h).
// clang-format off
#define MV_WINDOW_CONSTANTS(X) \
    X(WM_CREATE) \
    X(WM_DESTROY) \
    X(WM_MOVE) \
    X(WM_SIZE) \
    X(WM_PAINT) \
    X(WM_CLOSE) \
    X(WM_QUIT) \
    X(WM_SHOWWINDOW) \
    X(WM_SETTINGCHANGE) \
    X(WM_GETMINMAXINFO) \
    X(WM_WINDOWPOSCHANGING) \
    X(WM_WINDOWPOSCHANGED) \
    X(WM_GETICON) \
    X(WM_SETICON) \
    X(WM_NCCREATE) \
    X(WM_NCDESTROY) \
    X(WM_NCCALCSIZE) \
    X(WM_KEYDOWN) \
    X(WM_KEYUP) \
    X(WM_SYSKEYDOWN) \
    X(WM_SYSKEYUP) \
    X(WM_CTLCOLORMSGBOX) \
    X(WM_CTLCOLOREDIT) \
    X(WM_CTLCOLORLISTBOX) \
    X(WM_CTLCOLORBTN) \
    X(WM_CTLCOLORDLG) \
    X(WM_CTLCOLORSCROLLBAR) \
    X(WM_CTLCOLORSTATIC) \
    X(WM_LBUTTONDOWN) \
    X(WM_DEVICECHANGE) \
    X(WM_DPICHANGED) \
    X(WM_USER) \
    X(DBT_DEVNODES_CHANGED) \
    X(DBT_DEVICEARRIVAL) \
    X(WS_POPUP) \
    X(WS_CHILD) \
    X(WS_MINIMIZE) \
    X(WS_VISIBLE) \
    X(WS_DISABLED) \
    X(WS_CLIPCHILDREN) \
    X(WS_CAPTION) \
    X(WS_BORDER) \
    X(WS_DLGFRAME) \
    X(WS_SYSMENU) \
    X(WS_THICKFRAME) \
    X(WS_MINIMIZEBOX) \
    X(WS_MAXIMIZEBOX) \
    X(CS_VREDRAW) \
    X(CS_HREDRAW) \
    X(SWP_NOSIZE) \
    X(SWP_NOMOVE) \
    X(SWP_NOZORDER) \
    X(SWP_NOACTIVATE) \
    X(SWP_SHOWWINDOW) \
    X(SWP_HIDEWINDOW) \
    X(GWL_STYLE) \
    X(GWL_EXSTYLE) \
    X(GW_HWNDNEXT) \
    X(GW_CHILD) \
    X(SW_HIDE) \
    X(SW_SHOWNORMAL) \
    X(SW_SHOW) \
    X(SW_SHOWDEFAULT) \
    X(ICON_SMALL) \
    X(ICON_BIG) \
    X(SM_CXICON) \
    X(SM_CYICON) \
    X(SM_CXSMICON) \
    X(SM_CYSMICON) \
    X(MB_OK) \
    X(MB_ICONERROR) \
    X(CW_USEDEFAULT) \
    X(IDOK)
// clang-format on

MV_CAPTURE_SEAM_VALUES(MV_WINDOW_CONSTANTS)

#include <windows.h>
// windows.h first: dbt.h needs its types.
#include <dbt.h>

MV_CHECK_WIN32_VALUES(MV_WINDOW_CONSTANTS, "a window constant differs from its Win32 value")

namespace platform {

// The calls below cast pointers to these structures rather than copy them. Where the last field's
// offset and the total size agree, as with bottom at 12 of 16 bytes, no field before it has grown
// or shrunk.
static_assert(sizeof(Rect) == sizeof(RECT) && offsetof(Rect, bottom) == offsetof(RECT, bottom));
static_assert(sizeof(Point) == sizeof(POINT));
// Five points of 8 bytes make 40, with ptMinTrackSize at 24.
static_assert(sizeof(MinMaxInfo) == sizeof(MINMAXINFO));
static_assert(offsetof(MinMaxInfo, ptMinTrackSize) == offsetof(MINMAXINFO, ptMinTrackSize));
static_assert(sizeof(WindowPos) == sizeof(WINDOWPOS) && offsetof(WindowPos, flags) == offsetof(WINDOWPOS, flags));
// The system builds this one and hands it over at lParam. Size and offsets cannot tell equally
// wide neighbours apart, so keep cy, cx, y, x in that order, as Win32 has them.
static_assert(sizeof(CreateStruct) == sizeof(CREATESTRUCTW));
static_assert(offsetof(CreateStruct, style) == offsetof(CREATESTRUCTW, style));
static_assert(offsetof(CreateStruct, dwExStyle) == offsetof(CREATESTRUCTW, dwExStyle));
// In a 64-bit build lpfnWndProc is at 8, lpszClassName at 64 and hIconSm at 72 of 80 bytes. Win32
// also compares cbSize with its own size, so the caller must fill it in.
static_assert(sizeof(WindowClassEx) == sizeof(WNDCLASSEXW));
static_assert(offsetof(WindowClassEx, lpfnWndProc) == offsetof(WNDCLASSEXW, lpfnWndProc));
static_assert(offsetof(WindowClassEx, lpszClassName) == offsetof(WNDCLASSEXW, lpszClassName));
static_assert(offsetof(WindowClassEx, hIconSm) == offsetof(WNDCLASSEXW, hIconSm));
// GetMessageW fills this structure and the calls after it read the same one, so the padding
// between message and wParam in a 64-bit build has to match too.
static_assert(sizeof(Msg) == sizeof(MSG) && offsetof(Msg, pt) == offsetof(MSG, pt));
static_assert(offsetof(Msg, wParam) == offsetof(MSG, wParam) && offsetof(Msg, lParam) == offsetof(MSG, lParam));

namespace {
// Changes the type only, so null and special values such as HWND_TOP go through as they are.
HWND Window(Handle window) { return static_cast<HWND>(window); }
// No conversion of the text takes place. The pointer may also be an integer resource id from
// IntResourceName, so it must not be read here.
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
}  // namespace

uint16_t RegisterClassExW(const WindowClassEx* windowClass) {
    return ::RegisterClassExW(reinterpret_cast<const WNDCLASSEXW*>(windowClass));
}

// param reaches the window procedure as lpCreateParams of the CreateStruct. For a child window,
// menu carries the control's id instead of a menu.
Handle CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName, uint32_t style,
                       int32_t x, int32_t y, int32_t width, int32_t height, Handle parent, Handle menu, Handle instance,
                       void* param) {
    return ::CreateWindowExW(exStyle, Wide(className), Wide(windowName), style, x, y, width, height, Window(parent),
                             static_cast<HMENU>(menu), static_cast<HINSTANCE>(instance), param);
}

intptr_t DefWindowProcW(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return ::DefWindowProcW(Window(window), message, wParam, lParam);
}

// WM_DESTROY and WM_NCDESTROY reach the window procedure before this returns. Win32 refuses the
// call from a thread other than the one that made the window.
bool DestroyWindow(Handle window) { return ::DestroyWindow(Window(window)) != FALSE; }
bool ShowWindow(Handle window, int32_t command) { return ::ShowWindow(Window(window), command) != FALSE; }
// Sends WM_PAINT straight to the window procedure, past the queue, if part of the window needs
// painting.
bool UpdateWindow(Handle window) { return ::UpdateWindow(Window(window)) != FALSE; }
// The styles come back signed: one with WS_POPUP (0x80000000) is negative, so cast to uint32_t
// before comparing. 0 may be a failure or a real value.
int32_t GetWindowLongW(Handle window, int32_t index) { return ::GetWindowLongW(Window(window), index); }
Handle GetMenu(Handle window) { return ::GetMenu(Window(window)); }
// Gives the topmost child; GetWindow with GW_HWNDNEXT then steps down the order until it gives
// null.
Handle GetTopWindow(Handle window) { return ::GetTopWindow(Window(window)); }
Handle GetWindow(Handle window, uint32_t relation) { return ::GetWindow(Window(window), relation); }
Handle SetFocus(Handle window) { return ::SetFocus(Window(window)); }

// The flags decide which arguments count: with SWP_NOMOVE | SWP_NOSIZE (3) the position and size
// are ignored, with SWP_NOZORDER insertAfter is.
bool SetWindowPos(Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags) {
    return ::SetWindowPos(Window(window), Window(insertAfter), x, y, width, height, flags) != FALSE;
}

Handle BeginDeferWindowPos(int32_t windows) { return ::BeginDeferWindowPos(windows); }

// The batch may move in memory as it grows, so the old handle must not be used again. After a null
// result the batch is abandoned and EndDeferWindowPos must not be called.
Handle DeferWindowPos(Handle batch, Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t flags) {
    return ::DeferWindowPos(static_cast<HDWP>(batch), Window(window), Window(insertAfter), x, y, width, height, flags);
}

bool EndDeferWindowPos(Handle batch) { return ::EndDeferWindowPos(static_cast<HDWP>(batch)) != FALSE; }

// Changes rect in place. From a client rectangle at 0,0 the left and top usually come out
// negative, so the window's width is right - left, not right.
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool hasMenu, uint32_t exStyle) {
    return ::AdjustWindowRectEx(reinterpret_cast<RECT*>(rect), style, hasMenu, exStyle) != FALSE;
}

// Only posts the request and returns; the exit code arrives as wParam of the WM_QUIT that ends the
// loop.
void PostQuitMessage(int32_t exitCode) { ::PostQuitMessage(exitCode); }

// Kept as a number, not a bool: failure is -1, which a plain truth test would take for a message.
int32_t GetMessageW(Msg* message, Handle window, uint32_t filterMin, uint32_t filterMax) {
    return ::GetMessageW(reinterpret_cast<MSG*>(message), Window(window), filterMin, filterMax);
}

// True means the message has been dealt with and must not go on to TranslateMessage or
// DispatchMessageW.
bool IsDialogMessageW(Handle dialog, Msg* message) {
    return ::IsDialogMessageW(Window(dialog), reinterpret_cast<MSG*>(message)) != FALSE;
}

// Posts the character messages for a key press, so it has to come before DispatchMessageW.
bool TranslateMessage(const Msg* message) { return ::TranslateMessage(reinterpret_cast<const MSG*>(message)) != FALSE; }

intptr_t DispatchMessageW(const Msg* message) { return ::DispatchMessageW(reinterpret_cast<const MSG*>(message)); }

// Runs a message loop of its own until the box is closed, so the window procedure can be entered
// meanwhile. 0 means failure.
int32_t MessageBoxW(Handle owner, const char16_t* text, const char16_t* caption, uint32_t type) {
    return ::MessageBoxW(Window(owner), Wide(text), Wide(caption), type);
}

// For a system cursor instance is null and name comes from IntResourceName. Such a cursor is
// shared and is not destroyed.
Handle LoadCursorW(Handle instance, const char16_t* name) {
    return ::LoadCursorW(static_cast<HINSTANCE>(instance), Wide(name));
}

int32_t GetSystemMetrics(int32_t index) { return ::GetSystemMetrics(index); }

}  // namespace platform
