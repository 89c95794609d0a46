// Shared plumbing of the emulated windows: the table of windows and the lock
// that stands in for the user-interface thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/internal.h"
#include "emulator/windows.h"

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

// Messages are handled one at a time, whatever thread sends them, as they are
// on a window's own thread. Taken before the state lock, never after it.
std::recursive_mutex& MessageMutex();

// Under the state lock.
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
