#include <gtest/gtest.h>

#include "platform/winusb/errors.h"
#include "usb/error_code.h"

namespace {

struct Mapping {
    uint32_t win32;
    ErrorCode expected;
};

TEST(ErrorFromWin32, MapsEveryNamedNumberAndTheRestToFailed) {
    const Mapping table[] = {
        {0, ErrorCode::Ok},  // a failure that reports no error counts as success
        {87, ErrorCode::InvalidArgument},
        {160, ErrorCode::InvalidArgument},
        {8, ErrorCode::OutOfMemory},
        {14, ErrorCode::OutOfMemory},
        {111, ErrorCode::BufferTooSmall},
        {122, ErrorCode::BufferTooSmall},
        {38, ErrorCode::EndOfFile},
        {5, ErrorCode::AccessDenied},
        {19, ErrorCode::AccessDenied},
        {22, ErrorCode::NotSupported},
        {50, ErrorCode::NotSupported},
        {120, ErrorCode::NotSupported},
        {6, ErrorCode::InvalidHandle},
        {21, ErrorCode::NotReady},
        {20, ErrorCode::NoDevice},
        {55, ErrorCode::NoDevice},
        {2, ErrorCode::NotFound},
        {3, ErrorCode::NotFound},
        {15, ErrorCode::NotFound},
        {80, ErrorCode::AlreadyExists},
        {183, ErrorCode::AlreadyExists},
        {223, ErrorCode::TooLarge},
        {112, ErrorCode::DiskFull},
        {314, ErrorCode::DiskFull},
        {109, ErrorCode::BrokenPipe},
        {258, ErrorCode::TimedOut},
        {121, ErrorCode::TimedOut},   // ERROR_SEM_TIMEOUT: a WinUSB pipe timeout
        {1167, ErrorCode::NoDevice},  // ERROR_DEVICE_NOT_CONNECTED
        {170, ErrorCode::Busy},
        {995, ErrorCode::Cancelled},  // ERROR_OPERATION_ABORTED
        {23, ErrorCode::DataError},
        // Not in the table: everything else is a plain failure.
        {31, ErrorCode::Failed},   // ERROR_GEN_FAILURE: a stall only where a transfer gave it
        {259, ErrorCode::Failed},  // ERROR_NO_MORE_ITEMS: the device scan tests for it before mapping
        {1, ErrorCode::Failed},
        {4, ErrorCode::Failed},
        {0xFFFFFFFFu, ErrorCode::Failed},
    };
    for (const Mapping& mapping : table) {
        EXPECT_EQ(ErrorFromWin32(mapping.win32), mapping.expected) << "Win32 error " << mapping.win32;
    }
}

TEST(ErrorFromWinUsb, ReadsAGeneralFailureOfATransferAsAStall) {
    EXPECT_EQ(winusb_port::ErrorFromWinUsb(31), ErrorCode::Stalled);
    for (uint32_t other : {0u, 5u, 121u, 1167u, 170u, 995u, 1u}) {
        EXPECT_EQ(winusb_port::ErrorFromWinUsb(other), ErrorFromWin32(other)) << other;
    }
}

}  // namespace
