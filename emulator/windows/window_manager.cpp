// The emulated window manager: classes, creation and destruction, positions
// and their batches, the default window procedure, and the other calls the
// window makes on the user-interface side.
#include <algorithm>

#include "emulator/windows/window_table.h"
#include "platform/controls.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/window.h"

namespace emulator {
namespace internal {

namespace {

// Window calls read and change the records of a shared window table under the state mutex, but
// deliver messages with it released, because a window procedure can call back into these
// functions. Creation, destruction and moves also hold the recursive message mutex, taken before
// the state mutex. Since a procedure may destroy its window, code that continues after a delivery
// looks the handle up again instead of keeping a pointer. SetWindowPos and finished batches share
// one move routine, whose messages DefWindowProcW turns into size limits, WM_MOVE and WM_SIZE.
// Calls log their arguments and outcome through RecordCall, failures included.
constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr uint32_t ERROR_TLW_WITH_WSCHILD = 1406;
constexpr uint32_t ERROR_INVALID_DWP_HANDLE = 1405;

// Expects a name already passed through Lower. These classes can be created without being
// registered.
bool IsStandardClass(const std::u16string& lower) {
    return lower == u"combobox" || lower == u"static" || lower == u"button";
}

// A popup is not top-level here, so it gets no default placement, no WM_GETMINMAXINFO and no
// tracking limits.
bool IsTopLevel(const Window& window) { return (window.style & (platform::WS_CHILD | platform::WS_POPUP)) == 0; }

platform::Rect Frame(const Window& window) { return FrameFor(window.style, window.exStyle, window.menu != nullptr); }

// Fills in the size only. The result stops at zero when the frame is larger than the window: 100
// by 20 with a thick frame and caption gives 84 by 0, since the frame takes 16 across and 39 down.
WindowRect ClientOf(const Window& window) {
    platform::Rect frame = Frame(window);
    WindowRect client;
    client.width = std::max(0, window.rect.width - frame.left - frame.right);
    client.height = std::max(0, window.rect.height - frame.top - frame.bottom);
    return client;
}

// Packs the size as WM_SIZE carries it, width in the low 16 bits and height in the high: 800 by
// 600 becomes 0x02580320. The masks keep one half from spilling into the other.
intptr_t SizeParameter(const WindowRect& client) {
    return static_cast<intptr_t>((uint32_t(client.height & 0xFFFF) << 16) | uint32_t(client.width & 0xFFFF));
}

void RecordCall(const char* function, platform::Handle window, uint64_t value, bool ok, uint32_t error,
                std::initializer_list<int64_t> arguments, std::u16string text = {}) {
    Call call{function, std::move(text), PackArguments(arguments), reinterpret_cast<uintptr_t>(window), value, ok,
              error};
    Record(std::move(call));
}

// What the system fills in before it asks the window (WM_GETMINMAXINFO).
platform::MinMaxInfo SystemMinMaxInfo() {
    // The window may edit this copy while handling WM_GETMINMAXINFO. Only the tracking sizes are
    // read back, by DefWindowProcW during WM_WINDOWPOSCHANGING.
    platform::MinMaxInfo info{};
    info.ptMaxSize = {1292, 1036};
    info.ptMaxPosition = {-6, -6};
    info.ptMinTrackSize = {136, 39};
    info.ptMaxTrackSize = {1292, 1036};
    return info;
}

// Applies one move to the window record; the messages around it are the caller's.
void ApplyMove(Window& window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) {
    // The SWP_NO bits are negative: a clear bit means the values apply, so flags of 0 both move
    // and resize.
    if ((flags & platform::SWP_NOMOVE) == 0) {
        window.rect.x = x;
        window.rect.y = y;
    }
    if ((flags & platform::SWP_NOSIZE) == 0) {
        window.rect.width = width;
        window.rect.height = height;
    }
    if ((flags & platform::SWP_SHOWWINDOW) != 0) window.visible = true;
    // Tested last, so hiding wins if both bits are set.
    if ((flags & platform::SWP_HIDEWINDOW) != 0) window.visible = false;
}

// A move as SetWindowPos makes it: a window with a procedure is asked first
// (WM_WINDOWPOSCHANGING) and told afterwards (WM_WINDOWPOSCHANGED).
bool Move(platform::Handle handle, platform::Handle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
          uint32_t flags) {
    platform::WindowProcedure procedure = nullptr;
    {
        Guard guard(StateMutex());
        Window* window = WindowAt(handle);
        if (window == nullptr) return false;
        // Copied out because the Window pointer may not be used once the lock is released.
        procedure = window->procedure;
    }
    // The procedure receives a pointer to this copy and may change it. ApplyMove below uses the
    // edited fields, not the parameters, which is how the size limits in DefWindowProcW take
    // effect.
    platform::WindowPos position{handle, insertAfter, x, y, width, height, flags};
    if (procedure != nullptr) {
        Deliver(handle, platform::WM_WINDOWPOSCHANGING, 0, reinterpret_cast<intptr_t>(&position));
    }
    bool moved = false;
    bool sized = false;
    {
        Guard guard(StateMutex());
        Window* window = WindowAt(handle);
        // The window may have been destroyed while it handled WM_WINDOWPOSCHANGING.
        if (window == nullptr) return false;
        WindowRect before = window->rect;
        ApplyMove(*window, position.x, position.y, position.cx, position.cy, position.flags);
        // Compares real positions, not the request. Going from (10, 10) 100 by 50 to (10, 10) 200
        // by 50 sets only sized, so SWP_NOMOVE is added below and the default procedure sends
        // WM_SIZE without WM_MOVE.
        moved = before.x != window->rect.x || before.y != window->rect.y;
        sized = before.width != window->rect.width || before.height != window->rect.height;
    }
    if (procedure != nullptr) {
        // The default procedure turns this into WM_MOVE and WM_SIZE (when the
        // client area's size changed).
        if (!moved) position.flags |= platform::SWP_NOMOVE;
        if (!sized) position.flags |= platform::SWP_NOSIZE;
        Deliver(handle, platform::WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&position));
    }
    return true;
}

// Goes top down for WM_DESTROY and bottom up for WM_NCDESTROY: the parent is told first, each
// child is destroyed completely, then the parent gets its last message. The record is removed
// after that, so the procedure can still query its window during both messages.
void Destroy(platform::Handle handle) {
    std::vector<platform::Handle> children;
    platform::WindowProcedure procedure = nullptr;
    {
        Guard guard(StateMutex());
        Window* window = WindowAt(handle);
        // Also ends the recursion quietly for a child that its parent's procedure already
        // destroyed during WM_DESTROY.
        if (window == nullptr) return;
        procedure = window->procedure;
        // A copy of the list, because destroying children changes the table it comes from.
        children = ChildrenOf(handle);
    }
    if (procedure != nullptr) Deliver(handle, platform::WM_DESTROY, 0, 0);
    for (platform::Handle child : children) Destroy(child);
    if (procedure != nullptr) Deliver(handle, platform::WM_NCDESTROY, 0, 0);
    Guard guard(StateMutex());
    // Otherwise FocusWindow and SetFocus would hand out a handle that no longer names a window.
    if (World().focus == handle) World().focus = nullptr;
    RemoveWindow(handle);
}

}  // namespace

// Gives the thickness of each side, not a position. CreateWindowExW's sizes, ClientOf and
// AdjustWindowRectEx all depend on it, so a change here moves outer and client sizes together. A
// thick frame with caption and menu yields 8 on three sides and 8 + 23 + 20 = 51 at the top.
platform::Rect FrameFor(uint32_t style, uint32_t exStyle, bool hasMenu) {
    using namespace platform;
    Rect frame{0, 0, 0, 0};
    int32_t border = 0;
    // The first match decides, widest border first. WS_CAPTION contains the WS_DLGFRAME bit, so a
    // captioned window without a thick frame gets 3.
    if ((style & WS_THICKFRAME) != 0) {
        border = 8;
    } else if ((style & WS_DLGFRAME) != 0) {
        border = 3;
    } else if ((style & WS_BORDER) != 0) {
        border = 1;
    }
    if ((exStyle & 0x00000200u) != 0) border += 2;  // WS_EX_CLIENTEDGE
    frame = {border, border, border, border};
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be compared; a plain
    // non-zero test would give a merely bordered window a title bar.
    if ((style & WS_CAPTION) == WS_CAPTION) frame.top += 23;
    if (hasMenu) frame.top += 20;
    return frame;
}

}  // namespace internal

using internal::Guard;
using internal::StateMutex;
using internal::Window;
using internal::WindowAt;
using internal::World;

// Applies to the next RegisterClassExW only, which clears it.
void FailRegisterClass(uint32_t error) {
    Guard guard(StateMutex());
    World().failRegisterClass = error;
}

// Unlike the registration failure, this one is not used up: creations of the class keep failing
// while the entry stays. The name is lower-cased to match the lookup in CreateWindowExW.
void FailWindowCreation(const std::u16string& className, uint32_t error) {
    Guard guard(StateMutex());
    World().failCreation[internal::Lower(className)] = error;
}

size_t ClassesRegistered() {
    Guard guard(StateMutex());
    return World().classes.size();
}

platform::Handle FocusWindow() {
    Guard guard(StateMutex());
    return World().focus;
}

platform::Handle WindowIcon(platform::Handle handle, bool big) {
    Guard guard(StateMutex());
    Window* window = WindowAt(handle);
    return window == nullptr ? nullptr : big ? window->bigIcon : window->smallIcon;
}

// Derived from the outer rectangle on each call, so it follows moves without being stored.
WindowRect ClientRect(platform::Handle handle) {
    Guard guard(StateMutex());
    Window* window = WindowAt(handle);
    return window == nullptr ? WindowRect{} : internal::ClientOf(*window);
}

// DeferWindowPos swaps one entry for another, so the count changes only when a batch begins, ends
// or is given up by a failed deferral.
size_t BatchesOpen() {
    Guard guard(StateMutex());
    return World().batches.size();
}

std::vector<MessageBoxShown> MessageBoxes() {
    Guard guard(StateMutex());
    return World().messageBoxes;
}

// Takes precedence over the built-in values in GetSystemMetrics.
void SetSystemMetric(int32_t index, int32_t value) {
    Guard guard(StateMutex());
    World().metrics[index] = value;
}

}  // namespace emulator

namespace platform {

using emulator::internal::Deliver;
using emulator::internal::Guard;
using emulator::internal::RecordCall;
using emulator::internal::SetLastError;
using emulator::internal::StateMutex;
using emulator::internal::Window;
using emulator::internal::WindowAt;
using emulator::internal::World;

uint16_t RegisterClassExW(const WindowClassEx* windowClass) {
    Guard guard(StateMutex());
    // Read with null checks because the name is logged even when the structure is rejected.
    std::u16string name = windowClass != nullptr && windowClass->lpszClassName != nullptr
                              ? std::u16string(windowClass->lpszClassName)
                              : std::u16string();
    uint32_t error = 0;
    // A scripted failure comes first, so it is reported even for a structure that would be refused
    // anyway.
    if (World().failRegisterClass) {
        error = *World().failRegisterClass;
        World().failRegisterClass.reset();
    } else if (windowClass == nullptr || windowClass->cbSize != sizeof(WindowClassEx) || name.empty()) {
        error = ERROR_INVALID_PARAMETER;
    } else if (World().classes.count(emulator::internal::Lower(name)) != 0) {
        error = emulator::internal::ERROR_CLASS_ALREADY_EXISTS;
    }
    RecordCall("RegisterClassExW", nullptr, windowClass != nullptr ? windowClass->style : 0, error == 0, error,
               {windowClass != nullptr ? windowClass->cbSize : 0}, name);
    if (error != 0) {
        SetLastError(error);
        return 0;
    }
    World().classes[emulator::internal::Lower(name)] = *windowClass;
    // Counted after the insertion, so the first class in an empty table gets 0xC001. Zero is kept
    // for failure.
    return static_cast<uint16_t>(0xC000 + World().classes.size());
}

Handle CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName, uint32_t style,
                       int32_t x, int32_t y, int32_t width, int32_t height, Handle parent, Handle menu, Handle instance,
                       void* param) {
    // Held through the whole creation. It must be recursive, since a procedure handling WM_CREATE
    // commonly creates child windows on the same thread.
    std::lock_guard<std::recursive_mutex> messages(emulator::internal::MessageMutex());
    std::u16string name = className != nullptr ? std::u16string(className) : std::u16string();
    std::u16string lower = emulator::internal::Lower(name);
    Window window;
    uint32_t error = 0;
    {
        Guard guard(StateMutex());
        auto registered = World().classes.find(lower);
        auto failing = World().failCreation.find(lower);
        // The scripted error wins over the real checks, and works for standard classes too. After
        // it come an unknown class and then a child without a living parent.
        if (failing != World().failCreation.end()) {
            error = failing->second;
        } else if (registered == World().classes.end() && !emulator::internal::IsStandardClass(lower)) {
            error = emulator::internal::ERROR_CANNOT_FIND_WND_CLASS;
        } else if ((style & WS_CHILD) != 0 && WindowAt(parent) == nullptr) {
            error = emulator::internal::ERROR_TLW_WITH_WSCHILD;
        }
        // A standard class that nobody registered has no entry here, so no procedure is taken from
        // the table.
        if (registered != World().classes.end()) window.procedure = registered->second.lpfnWndProc;
    }
    RecordCall("CreateWindowExW", parent, style, error == 0, error,
               {exStyle, x, y, width, height, reinterpret_cast<intptr_t>(menu), reinterpret_cast<intptr_t>(instance),
                reinterpret_cast<intptr_t>(param), windowName != nullptr},
               name);
    if (error != 0) {
        SetLastError(error);
        return nullptr;
    }

    window.className = name;
    window.text = windowName != nullptr ? windowName : u"";
    window.style = style;
    window.exStyle = exStyle;
    window.parent = parent;
    // For a child window this argument is its identifier, not a menu. Storing it as a menu would
    // make FrameFor add 20 to the top; the creation structure below still passes it on.
    window.menu = (style & WS_CHILD) != 0 ? nullptr : menu;
    window.instance = instance;
    window.enabled = (style & WS_DISABLED) == 0;
    // Stays hidden while the creation messages run; WS_VISIBLE is honoured at the end.
    window.visible = false;
    bool topLevel = emulator::internal::IsTopLevel(window);
    // The marker in x stands for both coordinates, and y is then ignored; width does the same for
    // height below. Windows that are not top-level get zeros instead.
    if (topLevel && x == CW_USEDEFAULT) {
        x = emulator::DefaultTopLevelRect.x;
        y = emulator::DefaultTopLevelRect.y;
    }
    if (topLevel && width == CW_USEDEFAULT) {
        width = emulator::DefaultTopLevelRect.width;
        height = emulator::DefaultTopLevelRect.height;
    }
    if (!topLevel && x == CW_USEDEFAULT) x = y = 0;
    if (!topLevel && width == CW_USEDEFAULT) width = height = 0;
    window.rect = {x, y, width, height};
    // Taken before the record is moved into the table, after which window must not be read.
    platform::WindowProcedure procedure = window.procedure;
    Handle handle = emulator::internal::AddWindow(std::move(window));

    if (procedure != nullptr) {
        // Filled by position, and the structure lists height before width and y before x, so the
        // order here must not be tidied up. It carries the resolved coordinates, not
        // CW_USEDEFAULT.
        CreateStruct create{param,      instance,  menu,   parent, height, width, y, x, static_cast<int32_t>(style),
                            windowName, className, exStyle};
        if (topLevel) {
            MinMaxInfo info = emulator::internal::SystemMinMaxInfo();
            Deliver(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
        }
        // The two refusals differ: WM_NCCREATE refuses with 0, WM_CREATE with -1. After a refused
        // WM_NCCREATE the next two messages are skipped.
        bool created = Deliver(handle, WM_NCCREATE, 0, reinterpret_cast<intptr_t>(&create)) != 0;
        if (created) {
            // A Rect holds edges, not sizes, hence the sums. What the procedure writes into it is
            // not used.
            Rect area{x, y, x + width, y + height};
            Deliver(handle, WM_NCCALCSIZE, 0, reinterpret_cast<intptr_t>(&area));
            created = Deliver(handle, WM_CREATE, 0, reinterpret_cast<intptr_t>(&create)) != -1;
        }
        if (!created) {
            // The window is already in the table and has seen messages, so it goes through the
            // normal teardown, including WM_DESTROY and WM_NCDESTROY.
            emulator::internal::Destroy(handle);
            // Set after the teardown, so that an error left by the procedure's own calls does not
            // reach the caller.
            SetLastError(0);
            return nullptr;
        }
        // Read back from the table because the procedure may have moved or resized the window
        // during WM_CREATE; the local values could be out of date.
        emulator::WindowRect client = emulator::ClientRect(handle);
        Deliver(handle, WM_SIZE, 0, emulator::internal::SizeParameter(client));
        emulator::WindowRect placed = emulator::WindowPlacement(handle);
        Deliver(handle, WM_MOVE, 0,
                static_cast<intptr_t>((uint32_t(placed.y & 0xFFFF) << 16) | uint32_t(placed.x & 0xFFFF)));
    }
    if ((style & WS_VISIBLE) != 0) {
        Guard guard(StateMutex());
        // Looked up again, as the messages above ran without the state lock.
        if (Window* made = WindowAt(handle)) made->visible = true;
    }
    return handle;
}

// Messages with no case here are logged and answered with 0. Cases that deliver further messages
// do so outside the state lock.
intptr_t DefWindowProcW(Handle handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    RecordCall("DefWindowProcW", handle, message, true, 0,
               {static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)});
    switch (message) {
        case WM_NCCREATE:
            return 1;
        case WM_CLOSE:
            // A window that wants to stay open must handle WM_CLOSE itself and not pass it on.
            DestroyWindow(handle);
            return 0;
        case WM_SETTEXT: {
            Guard guard(StateMutex());
            Window* window = WindowAt(handle);
            if (window == nullptr) return 0;
            const auto* text = reinterpret_cast<const char16_t*>(lParam);
            window->text = text != nullptr ? text : u"";
            return 1;
        }
        case WM_GETTEXTLENGTH: {
            Guard guard(StateMutex());
            Window* window = WindowAt(handle);
            return window == nullptr ? 0 : static_cast<intptr_t>(window->text.size());
        }
        case WM_GETTEXT: {
            Guard guard(StateMutex());
            Window* window = WindowAt(handle);
            auto* buffer = reinterpret_cast<char16_t*>(lParam);
            if (window == nullptr || buffer == nullptr || wParam == 0) return 0;
            // wParam counts the terminator, so a 10-unit text with wParam 5 yields 4 units and a
            // zero. The check for wParam 0 above keeps the subtraction from wrapping round.
            size_t count = std::min(window->text.size(), static_cast<size_t>(wParam) - 1);
            std::copy(window->text.begin(), window->text.begin() + static_cast<std::ptrdiff_t>(count), buffer);
            buffer[count] = 0;
            return static_cast<intptr_t>(count);
        }
        case WM_SETICON:
        case WM_GETICON: {
            Guard guard(StateMutex());
            Window* window = WindowAt(handle);
            if (window == nullptr) return 0;
            // Any wParam other than ICON_BIG selects the small icon. Both messages return what the
            // slot held on entry, which for WM_GETICON is the current icon.
            Handle& slot = wParam == static_cast<uintptr_t>(ICON_BIG) ? window->bigIcon : window->smallIcon;
            Handle previous = slot;
            if (message == WM_SETICON) slot = reinterpret_cast<Handle>(lParam);
            return reinterpret_cast<intptr_t>(previous);
        }
        case WM_WINDOWPOSCHANGING: {
            // A top-level window is held to its tracking sizes, as the system
            // does: it asks the window for them.
            auto* position = reinterpret_cast<WindowPos*>(lParam);
            // Worked out in its own scope so the lock is released before WM_GETMINMAXINFO is
            // delivered.
            bool topLevel = false;
            {
                Guard guard(StateMutex());
                Window* window = WindowAt(handle);
                topLevel = window != nullptr && emulator::internal::IsTopLevel(*window);
            }
            if (!topLevel || position == nullptr || (position->flags & SWP_NOSIZE) != 0) return 0;
            MinMaxInfo info = emulator::internal::SystemMinMaxInfo();
            Deliver(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
            // The minimum is applied last and wins if the two conflict. With the system's values,
            // a width of 50 becomes 136 and 2000 becomes 1292. The result goes back to Move
            // through the pointer.
            position->cx = std::max(std::min(position->cx, info.ptMaxTrackSize.x), info.ptMinTrackSize.x);
            position->cy = std::max(std::min(position->cy, info.ptMaxTrackSize.y), info.ptMinTrackSize.y);
            return 0;
        }
        case WM_WINDOWPOSCHANGED: {
            auto* position = reinterpret_cast<const WindowPos*>(lParam);
            if (position == nullptr) return 0;
            // Move has added these bits for whatever did not change. A procedure that handles this
            // message without passing it on therefore gets no WM_MOVE or WM_SIZE from a move.
            if ((position->flags & SWP_NOMOVE) == 0) {
                emulator::WindowRect placed = emulator::WindowPlacement(handle);
                Deliver(handle, WM_MOVE, 0,
                        static_cast<intptr_t>((uint32_t(placed.y & 0xFFFF) << 16) | uint32_t(placed.x & 0xFFFF)));
            }
            if ((position->flags & SWP_NOSIZE) == 0) {
                Deliver(handle, WM_SIZE, 0, emulator::internal::SizeParameter(emulator::ClientRect(handle)));
            }
            return 0;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<intptr_t>(emulator::SysColorBrush(COLOR_BTNFACE));
        default:
            return 0;
    }
}

bool DestroyWindow(Handle handle) {
    // Checked before the message mutex is taken; if the window disappears in between, Destroy
    // finds nothing and the call still returns true.
    bool exists = emulator::WindowExists(handle);
    RecordCall("DestroyWindow", handle, 0, exists, exists ? 0 : emulator::internal::ERROR_INVALID_WINDOW_HANDLE, {});
    if (!exists) {
        SetLastError(emulator::internal::ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::lock_guard<std::recursive_mutex> messages(emulator::internal::MessageMutex());
    emulator::internal::Destroy(handle);
    return true;
}

// Returns whether the window was visible before, not whether the call worked; an unknown handle
// also gives false. Only the flag changes, and no message is sent.
bool ShowWindow(Handle handle, int32_t command) {
    Guard guard(StateMutex());
    Window* window = WindowAt(handle);
    RecordCall("ShowWindow", handle, static_cast<uint64_t>(command), window != nullptr, 0, {});
    if (window == nullptr) return false;
    bool wasVisible = window->visible;
    window->visible = command != SW_HIDE;
    return wasVisible;
}

bool UpdateWindow(Handle handle) {
    bool exists = emulator::WindowExists(handle);
    RecordCall("UpdateWindow", handle, 0, exists, 0, {});
    return exists;
}

int32_t GetWindowLongW(Handle handle, int32_t index) {
    Guard guard(StateMutex());
    Window* window = WindowAt(handle);
    int32_t value = 0;
    if (window != nullptr && index == GWL_STYLE) {
        // The creation style keeps its original visible and disabled bits, so they are cleared and
        // rebuilt from the current flags. A window created with WS_VISIBLE and later hidden
        // reports the bit as clear.
        uint32_t style = window->style & ~(WS_VISIBLE | WS_DISABLED);
        if (window->visible) style |= WS_VISIBLE;
        if (!window->enabled) style |= WS_DISABLED;
        value = static_cast<int32_t>(style);
    } else if (window != nullptr && index == GWL_EXSTYLE) {
        value = static_cast<int32_t>(window->exStyle);
    }
    bool ok = window != nullptr && (index == GWL_STYLE || index == GWL_EXSTYLE);
    RecordCall("GetWindowLongW", handle, static_cast<uint64_t>(static_cast<int64_t>(index)), ok, 0, {value});
    // A value of 0 can be a genuine style, so the last error tells a failure apart: one code for
    // an unknown window, another for an unsupported index.
    if (!ok) SetLastError(window == nullptr ? emulator::internal::ERROR_INVALID_WINDOW_HANDLE : 1413u);
    return value;
}

Handle GetMenu(Handle handle) {
    Guard guard(StateMutex());
    Window* window = WindowAt(handle);
    RecordCall("GetMenu", handle, 0, window != nullptr, 0, {});
    return window != nullptr ? window->menu : nullptr;
}

Handle GetTopWindow(Handle handle) {
    Guard guard(StateMutex());
    auto children = emulator::internal::ChildrenOf(handle);
    // The order of ChildrenOf serves as the stacking order, front first; GetWindow relies on the
    // same order to step to the next sibling.
    Handle top = children.empty() ? nullptr : children.front();
    RecordCall("GetTopWindow", handle, 0, true, 0, {reinterpret_cast<intptr_t>(top)});
    return top;
}

Handle GetWindow(Handle handle, uint32_t relation) {
    Guard guard(StateMutex());
    Window* window = WindowAt(handle);
    Handle found = nullptr;
    if (window != nullptr && relation == static_cast<uint32_t>(GW_CHILD)) {
        auto children = emulator::internal::ChildrenOf(handle);
        if (!children.empty()) found = children.front();
    } else if (window != nullptr && relation == static_cast<uint32_t>(GW_HWNDNEXT)) {
        // Siblings come from the parent's list, and the last one has no successor, so a walk from
        // GW_CHILD through GW_HWNDNEXT ends with null.
        auto siblings = emulator::internal::ChildrenOf(window->parent);
        auto at = std::find(siblings.begin(), siblings.end(), handle);
        if (at != siblings.end() && at + 1 != siblings.end()) found = *(at + 1);
    }
    RecordCall("GetWindow", handle, relation, window != nullptr, 0, {reinterpret_cast<intptr_t>(found)});
    return found;
}

Handle SetFocus(Handle handle) {
    Guard guard(StateMutex());
    Handle previous = World().focus;
    // Null is valid and clears the focus.
    bool exists = handle == nullptr || WindowAt(handle) != nullptr;
    RecordCall("SetFocus", handle, 0, exists, 0, {});
    if (!exists) {
        SetLastError(emulator::internal::ERROR_INVALID_WINDOW_HANDLE);
        // Null also means that nothing had the focus before, so the last error is what marks this
        // as a failure.
        return nullptr;
    }
    World().focus = handle;
    return previous;
}

bool SetWindowPos(Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags) {
    bool exists = emulator::WindowExists(window);
    RecordCall("SetWindowPos", window, flags, exists, 0,
               {x, y, width, height, reinterpret_cast<intptr_t>(insertAfter)});
    if (!exists) {
        SetLastError(emulator::internal::ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The lock is recursive, so a procedure may reposition windows while it handles a message from
    // an outer move.
    std::lock_guard<std::recursive_mutex> messages(emulator::internal::MessageMutex());
    return emulator::internal::Move(window, insertAfter, x, y, width, height, flags);
}

Handle BeginDeferWindowPos(int32_t windows) {
    Guard guard(StateMutex());
    Handle batch = nullptr;
    // The count is only checked for being negative; a batch can take more moves than announced.
    if (windows >= 0) {
        batch = emulator::internal::NewHandle();
        World().batches[reinterpret_cast<uintptr_t>(batch)] = {};
    }
    RecordCall("BeginDeferWindowPos", batch, static_cast<uint64_t>(windows), batch != nullptr, 0, {});
    if (batch == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return batch;
}

Handle DeferWindowPos(Handle batch, Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t flags) {
    Guard guard(StateMutex());
    auto found = World().batches.find(reinterpret_cast<uintptr_t>(batch));
    bool ok = found != World().batches.end() && WindowAt(window) != nullptr;
    Handle next = nullptr;
    if (ok) {
        // The system may move a batch when it grows; this one always does, so
        // that a caller who keeps using the first handle is caught.
        emulator::internal::Batch moved = std::move(found->second);
        // The entry was moved from before this, because erasing invalidates the iterator. From
        // here the old handle is unknown, and the caller must go on with the returned one.
        World().batches.erase(found);
        moved.moves.push_back({window, insertAfter, x, y, width, height, flags});
        next = emulator::internal::NewHandle();
        World().batches[reinterpret_cast<uintptr_t>(next)] = std::move(moved);
    } else if (found != World().batches.end()) {
        // No handle remains to finish, so moves deferred earlier in this batch are never applied.
        World().batches.erase(found);  // a failed deferral gives up the whole batch
    }
    RecordCall("DeferWindowPos", window, flags, ok, ok ? 0 : emulator::internal::ERROR_INVALID_DWP_HANDLE,
               {x, y, width, height, reinterpret_cast<intptr_t>(batch), reinterpret_cast<intptr_t>(next)});
    if (!ok) SetLastError(emulator::internal::ERROR_INVALID_DWP_HANDLE);
    return next;
}

bool EndDeferWindowPos(Handle batch) {
    // The batch leaves the table before any window moves, so its handle is already dead when
    // procedures run, and the moves can be applied with the state lock released.
    emulator::internal::Batch taken;
    bool ok = false;
    {
        Guard guard(StateMutex());
        auto found = World().batches.find(reinterpret_cast<uintptr_t>(batch));
        ok = found != World().batches.end();
        if (ok) {
            taken = std::move(found->second);
            World().batches.erase(found);
        }
    }
    RecordCall("EndDeferWindowPos", batch, taken.moves.size(), ok, 0, {});
    if (!ok) {
        SetLastError(emulator::internal::ERROR_INVALID_DWP_HANDLE);
        return false;
    }
    std::lock_guard<std::recursive_mutex> messages(emulator::internal::MessageMutex());
    // Applied in the order they were deferred. A window destroyed since then makes Move return
    // false, which is ignored so that the others still move.
    for (const auto& move : taken.moves) {
        emulator::internal::Move(move.window, move.insertAfter, move.x, move.y, move.width, move.height, move.flags);
    }
    return true;
}

bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool hasMenu, uint32_t exStyle) {
    RecordCall("AdjustWindowRectEx", nullptr, style, rect != nullptr, 0,
               {exStyle, hasMenu, rect != nullptr ? rect->right - rect->left : 0,
                rect != nullptr ? rect->bottom - rect->top : 0});
    if (rect == nullptr) return false;
    // The reverse of ClientOf: a client area of 100 by 50 at the origin, with thick frame and
    // caption but no menu, becomes (-8, -31) to (108, 58), and taking the frame off again leaves
    // 100 by 50.
    Rect frame = emulator::internal::FrameFor(style, exStyle, hasMenu);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return true;
}

int32_t MessageBoxW(Handle owner, const char16_t* text, const char16_t* caption, uint32_t type) {
    emulator::MessageBoxShown shown{owner, text != nullptr ? text : u"", caption != nullptr ? caption : u"", type};
    // Must come before the push below, which moves the text out of shown.
    RecordCall("MessageBoxW", owner, type, true, 0, {caption != nullptr}, shown.text);
    Guard guard(StateMutex());
    World().messageBoxes.push_back(std::move(shown));
    // Answers at once as if OK had been pressed, whatever buttons type asks for.
    return IDOK;
}

Handle LoadCursorW(Handle instance, const char16_t* name) {
    // Compares the pointer itself: a resource number travels as a pointer value, so name must not
    // be read as text.
    bool arrow = instance == nullptr && name == IntResourceName(IDC_ARROW_ID);
    RecordCall("LoadCursorW", instance, reinterpret_cast<uintptr_t>(name), arrow, 0, {});
    return arrow ? reinterpret_cast<Handle>(uintptr_t{0x3E000000}) : nullptr;
}

int32_t GetSystemMetrics(int32_t index) {
    Guard guard(StateMutex());
    auto found = World().metrics.find(index);
    // An index with neither an override nor a built-in value yields 0 and is still logged as a
    // success.
    int32_t value = 0;
    if (found != World().metrics.end()) {
        value = found->second;
    } else if (index == SM_CXICON || index == SM_CYICON) {
        value = 32;
    } else if (index == SM_CXSMICON || index == SM_CYSMICON) {
        value = 16;
    }
    RecordCall("GetSystemMetrics", nullptr, static_cast<uint64_t>(index), true, 0, {value});
    return value;
}

}  // namespace platform
