// What mvupdate needs of its console: its three standard handles, text
// written whole to a console (UTF-16) or to a file or pipe (bytes), the
// cursor moved on a console, and a handler run for Ctrl+C and for the end of
// the session. Every call is synchronous and keeps no pointer it was given;
// a call that fails says so in its result and leaves the error number, as
// the kernel's (kernel.h), for GetLastError.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "platform/kernel.h"

namespace platform {

enum : uint32_t {
    STD_INPUT_HANDLE = static_cast<uint32_t>(-10),
    STD_OUTPUT_HANDLE = static_cast<uint32_t>(-11),
    STD_ERROR_HANDLE = static_cast<uint32_t>(-12),
};
Handle GetStdHandle(uint32_t which);

// Succeeds only for a console; output redirected to a file or a pipe fails.
bool GetConsoleMode(Handle console, uint32_t* mode);
// UTF-16 straight onto the console.
bool WriteConsoleW(Handle console, const char16_t* text, uint32_t length, uint32_t* written, void* reserved);
// Bytes to a file or a pipe.
bool WriteFile(Handle file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten, Overlapped* overlapped);

// COORD and CONSOLE_SCREEN_BUFFER_INFO, laid out alike.
struct ConsoleCoord {
    int16_t x;
    int16_t y;
};
struct ConsoleScreenInfo {
    ConsoleCoord size;
    ConsoleCoord cursor;
    uint16_t attributes;
    int16_t windowLeft;
    int16_t windowTop;
    int16_t windowRight;
    int16_t windowBottom;
    ConsoleCoord maximumWindowSize;
};
bool GetConsoleScreenBufferInfo(Handle console, ConsoleScreenInfo* info);
bool SetConsoleCursorPosition(Handle console, ConsoleCoord position);

// Runs on a thread of its own for each event; true: handled, the process
// goes on. On Linux SIGINT is CTRL_C_EVENT, and SIGTERM and SIGHUP are
// CTRL_CLOSE_EVENT; a signal no handler takes does what it does by default.
enum : uint32_t { CTRL_C_EVENT = 0, CTRL_BREAK_EVENT = 1, CTRL_CLOSE_EVENT = 2 };
using ConsoleHandler = int32_t(MV_WINAPI*)(MV_DWORD controlType);
bool SetConsoleCtrlHandler(ConsoleHandler handler, bool add);

}  // namespace platform
