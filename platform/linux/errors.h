// The one place where the Linux platform's failures are mapped: errno values
// from POSIX calls become the Win32 numbers the kernel seam's callers read
// back through GetLastError, and LIBUSB_ERROR_* codes become the card port's
// ErrorCode, each turned right after the failing call.
#pragma once

#include <cstdint>

#include "platform/error_code.h"

namespace platform_linux {

uint32_t Win32FromErrno(int error);
ErrorCode ErrorFromLibusb(int error);

// What GetLastError gives next on this thread.
void SetLastError(uint32_t error);

// For the seam's BOOL calls: leaves the error and gives false.
inline bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace platform_linux
