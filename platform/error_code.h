// The program's own failure numbers, the same on every platform: each port
// turns its system's errors into these where they arise. They never reach the
// user or a file as numbers; callers mostly test them against Ok.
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
    NoDevice = 18,  // the device is gone: unplugged, or restarting
    UnreportedFailure = 19,
    NotFound = 20,
    AlreadyExists = 21,
    TooLarge = 22,
    DiskFull = 23,
    BrokenPipe = 24,
    TimedOut = 25,  // no answer within the time allowed
    DataError = 27,
    Stalled = 28,    // the card refused the request
    Busy = 29,       // held by another program
    Cancelled = 30,  // the request was aborted before it ended
};

// The one place where a Windows error number (GetLastError right after the
// failing call) becomes an ErrorCode. 0 maps to Ok: a call that fails while
// reporting no error counts as a success. The card port reads some numbers
// more exactly where it knows they came from a USB request.
ErrorCode ErrorFromWin32(uint32_t error);
