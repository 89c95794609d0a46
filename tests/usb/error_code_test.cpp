#include <gtest/gtest.h>

#include "usb/error_code.h"

namespace {

struct Mapping {
    uint32_t win32;
    ErrorCode expected;
};

TEST(ErrorFromWin32, MapsEveryNamedNumberAndTheRestToFailed) {
    const Mapping table[] = {
        {0, Ok},  // a failure that reports no error counts as success
        {87, InvalidArgument},
        {160, InvalidArgument},
        {8, OutOfMemory},
        {14, OutOfMemory},
        {111, BufferTooSmall},
        {122, BufferTooSmall},
        {38, EndOfFile},
        {5, AccessDenied},
        {19, AccessDenied},
        {22, NotSupported},
        {50, NotSupported},
        {120, NotSupported},
        {6, InvalidHandle},
        {21, NotReady},
        {20, NoDevice},
        {55, NoDevice},
        {2, NotFound},
        {3, NotFound},
        {15, NotFound},
        {80, AlreadyExists},
        {183, AlreadyExists},
        {223, TooLarge},
        {112, DiskFull},
        {314, DiskFull},
        {109, BrokenPipe},
        {258, TimedOut},
        {23, DataError},
        // Not in the table: everything else is a plain failure.
        {121, Failed},  // ERROR_SEM_TIMEOUT
        {31, Failed},   // ERROR_GEN_FAILURE
        {995, Failed},  // ERROR_OPERATION_ABORTED
        {259, Failed},  // ERROR_NO_MORE_ITEMS: the device scan tests for it before mapping
        {1, Failed},
        {4, Failed},
        {1167, Failed},
        {0xFFFFFFFFu, Failed},
    };
    for (const Mapping& mapping : table) {
        EXPECT_EQ(ErrorFromWin32(mapping.win32), mapping.expected) << "Win32 error " << mapping.win32;
    }
}

}  // namespace
