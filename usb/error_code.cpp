/*
 * Reduces Windows error numbers to the program's smaller set of failure codes. Several numbers may
 * share one code, so the original number cannot be recovered from the result. The function keeps
 * no state and calls nothing, so it does not disturb the thread's last error.
 */
#include "usb/error_code.h"

ErrorCode ErrorFromWin32(uint32_t error) {
    switch (error) {
        // The only number that yields Ok; a caller that passes 0 after a failed call would see
        // success.
        case 0:  // ERROR_SUCCESS
            return Ok;
        case 87:   // ERROR_INVALID_PARAMETER
        case 160:  // ERROR_BAD_ARGUMENTS
            return InvalidArgument;
        case 8:   // ERROR_NOT_ENOUGH_MEMORY
        case 14:  // ERROR_OUTOFMEMORY
            return OutOfMemory;
        case 111:  // ERROR_BUFFER_OVERFLOW
        case 122:  // ERROR_INSUFFICIENT_BUFFER
            return BufferTooSmall;
        case 38:  // ERROR_HANDLE_EOF
            return EndOfFile;
        case 5:   // ERROR_ACCESS_DENIED
        case 19:  // ERROR_WRITE_PROTECT
            return AccessDenied;
        case 22:   // ERROR_BAD_COMMAND
        case 50:   // ERROR_NOT_SUPPORTED
        case 120:  // ERROR_CALL_NOT_IMPLEMENTED
            return NotSupported;
        case 6:  // ERROR_INVALID_HANDLE
            return InvalidHandle;
        case 21:  // ERROR_NOT_READY
            return NotReady;
        case 20:  // ERROR_BAD_UNIT
        case 55:  // ERROR_DEV_NOT_EXIST
            return NoDevice;
        case 2:   // ERROR_FILE_NOT_FOUND
        case 3:   // ERROR_PATH_NOT_FOUND
        case 15:  // ERROR_INVALID_DRIVE
            return NotFound;
        case 80:   // ERROR_FILE_EXISTS
        case 183:  // ERROR_ALREADY_EXISTS
            return AlreadyExists;
        case 223:  // ERROR_FILE_TOO_LARGE
            return TooLarge;
        case 112:  // ERROR_DISK_FULL
        case 314:  // ERROR_DISK_RESOURCES_EXHAUSTED
            return DiskFull;
        case 109:  // ERROR_BROKEN_PIPE
            return BrokenPipe;
        // A wait function returns this as its result rather than through GetLastError, yet it
        // shares the number space and can be mapped here.
        case 258:  // WAIT_TIMEOUT
            return TimedOut;
        case 23:  // ERROR_CRC
            return DataError;
        // Every number not listed still counts as a failure, for example 32 becomes Failed.
        default:
            return Failed;
    }
}
