// libusb's and POSIX's failures as the core reads them: the Linux platform
// turns each into a Win32 number, and the core's one mapping (ErrorFromWin32)
// turns that into its ErrorCode, exactly as for the same failure on Windows.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cerrno>

#include "platform/linux/errors.h"
#include "usb/error_code.h"

namespace {

struct LibusbCase {
    int libusbError;
    uint32_t win32;
    ErrorCode code;
};

TEST(LinuxErrors, EachLibusbErrorBecomesTheWin32NumberForTheSameFailure) {
    const LibusbCase cases[] = {
        {LIBUSB_SUCCESS, 0, ErrorCode::Ok},
        {LIBUSB_ERROR_ACCESS, 5, ErrorCode::AccessDenied},  // no udev rule: the front end must be able to say so
        {LIBUSB_ERROR_NOT_FOUND, 2, ErrorCode::NotFound},
        {LIBUSB_ERROR_NO_DEVICE, 1167, ErrorCode::NoDevice},  // unplugged or restarting, as WinUSB reports it
        {LIBUSB_ERROR_TIMEOUT, 121, ErrorCode::TimedOut},     // ERROR_SEM_TIMEOUT, as a WinUSB pipe timeout
        {LIBUSB_ERROR_PIPE, 31, ErrorCode::Failed},           // a stall: the card refused the request
        {LIBUSB_ERROR_IO, 31, ErrorCode::Failed},
        {LIBUSB_ERROR_INVALID_PARAM, 87, ErrorCode::InvalidArgument},
        {LIBUSB_ERROR_BUSY, 170, ErrorCode::Busy},  // another program holds the card
        {LIBUSB_ERROR_OVERFLOW, 111, ErrorCode::BufferTooSmall},
        {LIBUSB_ERROR_INTERRUPTED, 995, ErrorCode::Cancelled},
        {LIBUSB_ERROR_NO_MEM, 8, ErrorCode::OutOfMemory},
        {LIBUSB_ERROR_NOT_SUPPORTED, 50, ErrorCode::NotSupported},
        {LIBUSB_ERROR_OTHER, 31, ErrorCode::Failed},
        {-1000, 31, ErrorCode::Failed},  // one a later libusb may add
    };
    for (const LibusbCase& c : cases) {
        uint32_t win32 = platform_linux::Win32FromLibusb(c.libusbError);
        EXPECT_EQ(win32, c.win32) << libusb_error_name(c.libusbError);
        EXPECT_EQ(ErrorFromWin32(win32), c.code) << libusb_error_name(c.libusbError);
    }
}

TEST(LinuxErrors, FileErrorsReadAsOnWindows) {
    const struct {
        int error;
        ErrorCode code;
    } cases[] = {
        {0, ErrorCode::Ok},
        {ENOENT, ErrorCode::NotFound},
        {ENOTDIR, ErrorCode::NotFound},
        {EACCES, ErrorCode::AccessDenied},
        {EPERM, ErrorCode::AccessDenied},
        {EISDIR, ErrorCode::AccessDenied},
        {EROFS, ErrorCode::AccessDenied},
        {ENOMEM, ErrorCode::OutOfMemory},
        {EINVAL, ErrorCode::InvalidArgument},
        {EFBIG, ErrorCode::TooLarge},
        {ENOSPC, ErrorCode::DiskFull},
        {EBADF, ErrorCode::InvalidHandle},
        {EIO, ErrorCode::Failed},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorFromWin32(platform_linux::Win32FromErrno(c.error)), c.code) << c.error;
}

}  // namespace
