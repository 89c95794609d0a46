// Shared plumbing of the emulated windows: the table of windows and the lock
// that stands in for the user-interface thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/internal.h"
#include "emulator/windows/emulated_windows.h"
#include "platform/window.h"

namespace emulator::internal {

struct Window {
    std::u16string className;
    std::u16string text;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    platform::Handle parent = nullptr;
    platform::Handle menu = nullptr;
    platform::Handle instance = nullptr;
    WindowRect rect;
    bool enabled = true;
    bool visible = false;
    platform::Handle font = nullptr;
    platform::Handle smallIcon = nullptr;
    platform::Handle bigIcon = nullptr;
    platform::WindowProcedure procedure = nullptr;
    std::vector<std::u16string> rows;  // a combo box's list
    int selection = -1;
    uint64_t order = 0;  // creation order: children are stacked in it, first on top
};

struct Batch {
    struct Move {
        platform::Handle window;
        platform::Handle insertAfter;
        int32_t x, y, width, height;
        uint32_t flags;
    };
    std::vector<Move> moves;
};

struct GdiObject {
    enum Kind { Font, DeviceContext, Icon } kind = Font;
    platform::LogFont font{};
    DeviceContextState dc;
    IconSize icon;
};

// Everything the emulated windows, GDI and program module hold, under the
// state lock; cleared by emulator::Reset().
struct WindowWorld {
    std::map<uintptr_t, Window> windows;
    uintptr_t nextHandle = 0x20000000;  // apart from the kernel's handles
    uint64_t nextOrder = 0;
    std::map<int, int16_t> keys;

    std::map<std::u16string, platform::WindowClassEx> classes;  // by lower-case name
    std::optional<uint32_t> failRegisterClass;
    std::map<std::u16string, uint32_t> failCreation;  // by lower-case name
    platform::Handle focus = nullptr;
    std::map<uintptr_t, Batch> batches;

    std::deque<platform::Msg> queue;
    std::optional<int32_t> quit;
    std::function<void()> whenQueueEmpty;

    int32_t screenDpiX = 96, screenDpiY = 96;
    OptionalLibraries libraries;
    std::map<int32_t, int32_t> metrics;

    std::map<uintptr_t, GdiObject> objects;
    bool failFonts = false;
    bool failGetObject = false;
    int32_t failIcons = 0;
    bool failCommonControls = false;
    std::vector<MessageBoxShown> messageBoxes;

    std::u16string modulePath = DefaultModulePath;
    bool failModulePath = false;
    std::optional<VersionResource> version;
    bool failVersionRead = false;
    std::vector<std::u16string> librariesLoaded;  // lower-case names
    MessageWatcher watcher;
};
WindowWorld& World();
std::u16string Lower(const std::u16string& text);

// The frame around a client area for these styles: how far each edge of the
// window lies outside the client area (a caption of 23 pixels, a fixed frame
// of 3, a sizing frame of 8, a menu bar of 20).
platform::Rect FrameFor(uint32_t style, uint32_t exStyle, bool hasMenu);

// Messages are handled one at a time, whatever thread sends them, as they are
// on a window's own thread. Taken before the state lock, never after it.
std::recursive_mutex& MessageMutex();

// Under the state lock.
platform::Handle NewHandle();  // a fresh value in the window range, for any USER or GDI object
platform::Handle AddWindow(Window window);
Window* WindowAt(platform::Handle handle);
bool RemoveWindow(platform::Handle handle);
std::vector<platform::Handle> ChildrenOf(platform::Handle parent);  // top of the z-order first
int16_t KeyState(int key);
// Class names compare without regard to ASCII case, as Win32's do.
bool IsClass(const Window& window, const char16_t* name);

// Sends a message to a window: its procedure, or the standard control's own
// handling. Takes the message lock.
intptr_t Deliver(platform::Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The standard controls' handling of a message (no procedure of their own).
intptr_t StandardControlMessage(platform::Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;

// A window call's further numbers (a message's wParam and lParam, a
// rectangle), as the bytes of its call-log record; CallArguments reads them.
std::vector<uint8_t> PackArguments(std::initializer_list<int64_t> arguments);

}  // namespace emulator::internal
