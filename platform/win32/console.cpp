// The console seam over the real Win32 calls; nothing more than the call.
#include "platform/console.h"
#include "platform/win32/seam_constants.h"

// The seam's constants, checked against Win32's (seam_constants.h).
// clang-format off
#define MV_CONSOLE_CONSTANTS(X) \
    X(STD_INPUT_HANDLE) \
    X(STD_OUTPUT_HANDLE) \
    X(STD_ERROR_HANDLE) \
    X(CTRL_C_EVENT) \
    X(CTRL_BREAK_EVENT) \
    X(CTRL_CLOSE_EVENT)
// clang-format on

MV_CAPTURE_SEAM_VALUES(MV_CONSOLE_CONSTANTS)

#include <windows.h>

MV_CHECK_WIN32_VALUES(MV_CONSOLE_CONSTANTS, "a console constant differs from its Win32 value")

#include <cstddef>

namespace platform {

// The functions below hand the seam's structures to Win32 by pointer cast, with no copying. A size
// that differed would let the system write past the caller's structure, so it stops the build
// instead.
static_assert(sizeof(ConsoleCoord) == sizeof(COORD));
static_assert(sizeof(ConsoleScreenInfo) == sizeof(CONSOLE_SCREEN_BUFFER_INFO));
// Equal size would not notice fields in another order, so one field in the middle and the last one
// are pinned to their offsets as well.
static_assert(offsetof(ConsoleScreenInfo, windowLeft) == offsetof(CONSOLE_SCREEN_BUFFER_INFO, srWindow));
static_assert(offsetof(ConsoleScreenInfo, maximumWindowSize) ==
              offsetof(CONSOLE_SCREEN_BUFFER_INFO, dwMaximumWindowSize));

Handle GetStdHandle(uint32_t which) { return ::GetStdHandle(which); }

// `mode` must not be null: it is written even when the call fails.
bool GetConsoleMode(Handle console, uint32_t* mode) {
    DWORD value = 0;
    BOOL ok = ::GetConsoleMode(console, &value);
    *mode = value;
    return ok != FALSE;
}

// `length` and `written` count UTF-16 units, not bytes. The local is needed because DWORD is
// unsigned long, to which a uint32_t pointer does not convert. `written` may be null.
bool WriteConsoleW(Handle console, const char16_t* text, uint32_t length, uint32_t* written, void* reserved) {
    DWORD count = 0;
    BOOL ok = ::WriteConsoleW(console, text, length, &count, reserved);
    if (written != nullptr) *written = count;
    return ok != FALSE;
}

// Counts bytes here, unlike WriteConsoleW.
bool WriteFile(Handle file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten, Overlapped* overlapped) {
    DWORD count = 0;
    BOOL ok = ::WriteFile(file, buffer, bytesToWrite, &count, reinterpret_cast<OVERLAPPED*>(overlapped));
    if (bytesWritten != nullptr) *bytesWritten = count;
    return ok != FALSE;
}

bool GetConsoleScreenBufferInfo(Handle console, ConsoleScreenInfo* info) {
    return ::GetConsoleScreenBufferInfo(console, reinterpret_cast<CONSOLE_SCREEN_BUFFER_INFO*>(info)) != FALSE;
}

bool SetConsoleCursorPosition(Handle console, ConsoleCoord position) {
    // COORD goes by value, so it is built field by field. The braces refuse a narrowing
    // conversion, so wider coordinates would not compile.
    return ::SetConsoleCursorPosition(console, COORD{position.x, position.y}) != FALSE;
}

bool SetConsoleCtrlHandler(ConsoleHandler handler, bool add) {
    // The cast silences the compiler on any mismatch, so ConsoleHandler has to keep the signature
    // and calling convention of PHANDLER_ROUTINE. Windows runs the handler on a thread of its own.
    return ::SetConsoleCtrlHandler(reinterpret_cast<PHANDLER_ROUTINE>(handler), add) != FALSE;
}

}  // namespace platform
