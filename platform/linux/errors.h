// The one place where the Linux platform's failures become the Win32 error
// numbers the core reads back through GetLastError: errno values from POSIX
// calls and LIBUSB_ERROR_* codes from libusb, each turned right after the
// failing call.
#pragma once

#include <cstdint>

namespace platform_linux {

uint32_t Win32FromErrno(int error);
uint32_t Win32FromLibusb(int error);

// What GetLastError gives next on this thread.
void SetLastError(uint32_t error);

// For the seam's BOOL calls: leaves the error and gives false.
inline bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace platform_linux
