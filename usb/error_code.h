// The program's own failure numbers. They never reach the user or a file;
// callers mostly test them against Ok.
#pragma once

#include <cstdint>

enum class ErrorCode : int32_t {
    Ok = 0,
    Failed = 1,
    InvalidArgument = 2,
    OutOfMemory = 4,
    BufferTooSmall = 5,
    EndOfFile = 6,
    BadResponse = 7,
    AccessDenied = 8,
    NotSupported = 9,
    InvalidHandle = 11,
    NotOpen = 16,
    NotReady = 17,
    NoDevice = 18,
    UnreportedFailure = 19,
    NotFound = 20,
    AlreadyExists = 21,
    TooLarge = 22,
    DiskFull = 23,
    BrokenPipe = 24,
    TimedOut = 25,
    DataError = 27,
};

// The one place where a Windows error number (GetLastError right after the
// failing call) becomes an ErrorCode. 0 maps to Ok: a call that fails while
// reporting no error counts as a success.
ErrorCode ErrorFromWin32(uint32_t error);
