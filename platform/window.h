// What the window needs of the system's windows: a class and its window
// procedure, windows made, moved, shown and destroyed, the message loop, the
// message box, the cursor and the system metrics. Only the window's own
// thread makes these calls. A message sent while a call runs (WM_NCCREATE
// and WM_CREATE inside CreateWindowExW) reaches the window procedure before
// the call returns. The structures are laid out as the system's, so that a
// pointer to one can be handed straight through; a failure is reported in
// the result.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace platform {

// WNDPROC: the window, the message, and its two parameters.
using WindowProcedure = intptr_t(MV_WINAPI*)(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform

// The constants keep the platform's spelling, which <windows.h> makes macros
// of: a file that needs both includes this header first, and its own file
// in platform/win32/ checks each value against Win32's (seam_constants.h).

namespace platform {

// Messages.
enum : uint32_t {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_SHOWWINDOW = 0x0018,
    WM_SETTINGCHANGE = 0x001A,
    WM_GETMINMAXINFO = 0x0024,
    WM_WINDOWPOSCHANGING = 0x0046,
    WM_WINDOWPOSCHANGED = 0x0047,
    WM_GETICON = 0x007F,
    WM_SETICON = 0x0080,
    WM_NCCREATE = 0x0081,
    WM_NCDESTROY = 0x0082,
    WM_NCCALCSIZE = 0x0083,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_CTLCOLORMSGBOX = 0x0132,
    WM_CTLCOLOREDIT = 0x0133,
    WM_CTLCOLORLISTBOX = 0x0134,
    WM_CTLCOLORBTN = 0x0135,
    WM_CTLCOLORDLG = 0x0136,
    WM_CTLCOLORSCROLLBAR = 0x0137,
    WM_CTLCOLORSTATIC = 0x0138,
    WM_LBUTTONDOWN = 0x0201,
    WM_DEVICECHANGE = 0x0219,
    WM_DPICHANGED = 0x02E0,
    WM_USER = 0x0400,
};

// WM_DEVICECHANGE's kinds (wParam).
enum : uintptr_t {
    DBT_DEVNODES_CHANGED = 0x0007,
    DBT_DEVICEARRIVAL = 0x8000,
};

// Window styles.
enum : uint32_t {
    WS_POPUP = 0x80000000u,
    WS_CHILD = 0x40000000u,
    WS_MINIMIZE = 0x20000000u,
    WS_VISIBLE = 0x10000000u,
    WS_DISABLED = 0x08000000u,
    WS_CLIPCHILDREN = 0x02000000u,
    WS_CAPTION = 0x00C00000u,
    WS_BORDER = 0x00800000u,
    WS_DLGFRAME = 0x00400000u,
    WS_SYSMENU = 0x00080000u,
    WS_THICKFRAME = 0x00040000u,
    WS_MINIMIZEBOX = 0x00020000u,
    WS_MAXIMIZEBOX = 0x00010000u,
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
};

constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000u);

// SetWindowPos and DeferWindowPos flags.
enum : uint32_t {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
};

// GetWindowLongW indexes, GetWindow relations, ShowWindow commands, icons.
enum : int32_t {
    GWL_STYLE = -16,
    GWL_EXSTYLE = -20,
    GW_HWNDNEXT = 2,
    GW_CHILD = 5,
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOW = 5,
    SW_SHOWDEFAULT = 10,
    ICON_SMALL = 0,
    ICON_BIG = 1,
};

// GetSystemMetrics indexes.
enum : int32_t {
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
};

// MessageBoxW.
enum : uint32_t {
    MB_OK = 0x0000,
    MB_ICONERROR = 0x0010,
};
constexpr int32_t IDOK = 1;

// The arrow cursor, an integer resource (MAKEINTRESOURCEW(32512)).
constexpr uint16_t IDC_ARROW_ID = 32512;

// RECT, POINT.
struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
struct Point {
    int32_t x;
    int32_t y;
};

// MINMAXINFO.
struct MinMaxInfo {
    Point ptReserved;
    Point ptMaxSize;
    Point ptMaxPosition;
    Point ptMinTrackSize;
    Point ptMaxTrackSize;
};

// WINDOWPOS, as WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED carry it.
struct WindowPos {
    Handle hwnd;
    Handle hwndInsertAfter;
    int32_t x;
    int32_t y;
    int32_t cx;
    int32_t cy;
    uint32_t flags;
};

// CREATESTRUCTW, at lParam of WM_NCCREATE and WM_CREATE.
struct CreateStruct {
    void* lpCreateParams;
    Handle hInstance;
    Handle hMenu;
    Handle hwndParent;
    int32_t cy;
    int32_t cx;
    int32_t y;
    int32_t x;
    int32_t style;
    const char16_t* lpszName;
    const char16_t* lpszClass;
    MV_DWORD dwExStyle;
};

// WNDCLASSEXW.
struct WindowClassEx {
    uint32_t cbSize;
    uint32_t style;
    WindowProcedure lpfnWndProc;
    int32_t cbClsExtra;
    int32_t cbWndExtra;
    Handle hInstance;
    Handle hIcon;
    Handle hCursor;
    Handle hbrBackground;
    const char16_t* lpszMenuName;
    const char16_t* lpszClassName;
    Handle hIconSm;
};

// MSG.
struct Msg {
    Handle hwnd;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    MV_DWORD time;
    Point pt;
};

// An integer resource id in the place of a name (MAKEINTRESOURCEW).
inline const char16_t* IntResourceName(uint16_t id) {
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id));
}

// --- Classes and windows ------------------------------------------------------
// The class atom; 0 on failure.
uint16_t RegisterClassExW(const WindowClassEx* windowClass);
// Null on failure. WM_NCCREATE and WM_CREATE reach the window procedure
// before it returns.
Handle CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName, uint32_t style,
                       int32_t x, int32_t y, int32_t width, int32_t height, Handle parent, Handle menu, Handle instance,
                       void* param);
intptr_t DefWindowProcW(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool DestroyWindow(Handle window);
// Gives whether the window was visible before.
bool ShowWindow(Handle window, int32_t command);
bool UpdateWindow(Handle window);
int32_t GetWindowLongW(Handle window, int32_t index);
Handle GetMenu(Handle window);
Handle GetTopWindow(Handle window);
Handle GetWindow(Handle window, uint32_t relation);
// Gives the window that had the focus before.
Handle SetFocus(Handle window);

// --- Positions -----------------------------------------------------------------
bool SetWindowPos(Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);
// A batch of moves applied at once by EndDeferWindowPos; each deferral gives
// the batch handle to use for the next (null when the batch failed).
Handle BeginDeferWindowPos(int32_t windows);
Handle DeferWindowPos(Handle batch, Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t flags);
bool EndDeferWindowPos(Handle batch);
// Widens a client rectangle to the window rectangle for the styles and menu.
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool hasMenu, uint32_t exStyle);

// --- Messages ------------------------------------------------------------------------
void PostQuitMessage(int32_t exitCode);
// Positive for a message, 0 for WM_QUIT, negative on failure.
int32_t GetMessageW(Msg* message, Handle window, uint32_t filterMin, uint32_t filterMax);
bool IsDialogMessageW(Handle dialog, Msg* message);
bool TranslateMessage(const Msg* message);
intptr_t DispatchMessageW(const Msg* message);

// --- Other user-interface calls --------------------------------------------------------
int32_t MessageBoxW(Handle owner, const char16_t* text, const char16_t* caption, uint32_t type);
Handle LoadCursorW(Handle instance, const char16_t* name);
int32_t GetSystemMetrics(int32_t index);

}  // namespace platform
