#include "platform/linux/errors.h"

#include <libusb.h>

#include <cerrno>

#include "platform/kernel.h"

namespace platform_linux {

namespace {

// Win32 numbers the core maps and kernel.h does not name.
constexpr uint32_t ERROR_WRITE_PROTECT = 19;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;

thread_local uint32_t lastError = 0;

}  // namespace

uint32_t Win32FromErrno(int error) {
    switch (error) {
        case 0:
            return platform::ERROR_SUCCESS;
        case ENOENT:
            return platform::ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return platform::ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:  // Windows refuses to open a folder as a file the same way
            return platform::ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EBADF:
            return platform::ERROR_INVALID_HANDLE;
        case ENOMEM:
            return platform::ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return platform::ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EFBIG:
        case EOVERFLOW:
            return ERROR_FILE_TOO_LARGE;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EBUSY:
            return ERROR_BUSY;
        case ENODEV:
        case ENXIO:
            return platform::ERROR_DEVICE_NOT_CONNECTED;
        default:
            return platform::ERROR_GEN_FAILURE;
    }
}

ErrorCode ErrorFromLibusb(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
            return ErrorCode::Ok;
        // The device node refused us: the user lacks the rights (no udev rule
        // gave them), which a front end must be able to tell apart.
        case LIBUSB_ERROR_ACCESS:
            return ErrorCode::AccessDenied;
        case LIBUSB_ERROR_NOT_FOUND:
            return ErrorCode::NotFound;
        // Gone between the scan and the call, or unplugged while held.
        case LIBUSB_ERROR_NO_DEVICE:
            return ErrorCode::NoDevice;
        case LIBUSB_ERROR_TIMEOUT:
            return ErrorCode::TimedOut;
        // A stalled request: the card refused it.
        case LIBUSB_ERROR_PIPE:
            return ErrorCode::Stalled;
        // Another program (or driver) holds the card's interface.
        case LIBUSB_ERROR_BUSY:
            return ErrorCode::Busy;
        case LIBUSB_ERROR_INTERRUPTED:
            return ErrorCode::Cancelled;
        case LIBUSB_ERROR_INVALID_PARAM:
            return ErrorCode::InvalidArgument;
        case LIBUSB_ERROR_OVERFLOW:
            return ErrorCode::BufferTooSmall;
        case LIBUSB_ERROR_NO_MEM:
            return ErrorCode::OutOfMemory;
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return ErrorCode::NotSupported;
        default:  // LIBUSB_ERROR_IO, LIBUSB_ERROR_OTHER, and any a later libusb adds
            return ErrorCode::Failed;
    }
}

void SetLastError(uint32_t error) { lastError = error; }

}  // namespace platform_linux

namespace platform {

uint32_t GetLastError() { return platform_linux::lastError; }

}  // namespace platform
