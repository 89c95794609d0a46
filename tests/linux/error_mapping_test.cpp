// libusb's and POSIX's failures as the core reads them: the card port maps
// libusb's codes to ErrorCode itself; a file call's errno becomes the Win32
// number that ErrorFromWin32 reads as for the same failure on Windows.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cerrno>

#include "platform/linux/errors.h"
#include "usb/error_code.h"

namespace {

TEST(LinuxErrors, EachLibusbErrorBecomesTheCodeForTheSameFailure) {
    const struct {
        int libusbError;
        ErrorCode code;
    } cases[] = {
        {LIBUSB_SUCCESS, ErrorCode::Ok},
        {LIBUSB_ERROR_ACCESS, ErrorCode::AccessDenied},  // no udev rule: the front end must be able to say so
        {LIBUSB_ERROR_NOT_FOUND, ErrorCode::NotFound},
        {LIBUSB_ERROR_NO_DEVICE, ErrorCode::NoDevice},  // unplugged or restarting
        {LIBUSB_ERROR_TIMEOUT, ErrorCode::TimedOut},
        {LIBUSB_ERROR_PIPE, ErrorCode::Stalled},  // the card refused the request
        {LIBUSB_ERROR_BUSY, ErrorCode::Busy},     // another program holds the card
        {LIBUSB_ERROR_INTERRUPTED, ErrorCode::Cancelled},
        {LIBUSB_ERROR_IO, ErrorCode::Failed},
        {LIBUSB_ERROR_INVALID_PARAM, ErrorCode::InvalidArgument},
        {LIBUSB_ERROR_OVERFLOW, ErrorCode::BufferTooSmall},
        {LIBUSB_ERROR_NO_MEM, ErrorCode::OutOfMemory},
        {LIBUSB_ERROR_NOT_SUPPORTED, ErrorCode::NotSupported},
        {LIBUSB_ERROR_OTHER, ErrorCode::Failed},
        {-1000, ErrorCode::Failed},  // one a later libusb may add
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform_linux::ErrorFromLibusb(c.libusbError), c.code) << libusb_error_name(c.libusbError);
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
