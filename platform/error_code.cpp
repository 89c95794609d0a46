/*
 * Folds Windows error numbers into the program's smaller set of codes with one stateless switch.
 * Several numbers may share a code, so the original number cannot be recovered from the result,
 * and a caller that needs the finer distinction must look at the number before converting it.
 */
#include "platform/error_code.h"

// Stalled, BadResponse, NotOpen and UnreportedFailure have no case here, so those codes can only
// come from elsewhere.
ErrorCode ErrorFromWin32(uint32_t error) {
    switch (error) {
        case 0:  // ERROR_SUCCESS
            return ErrorCode::Ok;
        case 87:   // ERROR_INVALID_PARAMETER
        case 160:  // ERROR_BAD_ARGUMENTS
            return ErrorCode::InvalidArgument;
        case 8:   // ERROR_NOT_ENOUGH_MEMORY
        case 14:  // ERROR_OUTOFMEMORY
            return ErrorCode::OutOfMemory;
        case 111:  // ERROR_BUFFER_OVERFLOW
        case 122:  // ERROR_INSUFFICIENT_BUFFER
            return ErrorCode::BufferTooSmall;
        case 38:  // ERROR_HANDLE_EOF
            return ErrorCode::EndOfFile;
        case 5:   // ERROR_ACCESS_DENIED
        case 19:  // ERROR_WRITE_PROTECT
            return ErrorCode::AccessDenied;
        case 22:   // ERROR_BAD_COMMAND
        case 50:   // ERROR_NOT_SUPPORTED
        case 120:  // ERROR_CALL_NOT_IMPLEMENTED
            return ErrorCode::NotSupported;
        case 6:  // ERROR_INVALID_HANDLE
            return ErrorCode::InvalidHandle;
        case 21:  // ERROR_NOT_READY
            return ErrorCode::NotReady;
        case 20:  // ERROR_BAD_UNIT
        case 55:  // ERROR_DEV_NOT_EXIST
            return ErrorCode::NoDevice;
        case 2:   // ERROR_FILE_NOT_FOUND
        case 3:   // ERROR_PATH_NOT_FOUND
        case 15:  // ERROR_INVALID_DRIVE
            return ErrorCode::NotFound;
        case 80:   // ERROR_FILE_EXISTS
        case 183:  // ERROR_ALREADY_EXISTS
            return ErrorCode::AlreadyExists;
        case 223:  // ERROR_FILE_TOO_LARGE
            return ErrorCode::TooLarge;
        case 112:  // ERROR_DISK_FULL
        case 314:  // ERROR_DISK_RESOURCES_EXHAUSTED
            return ErrorCode::DiskFull;
        case 109:  // ERROR_BROKEN_PIPE
            return ErrorCode::BrokenPipe;
        case 121:  // ERROR_SEM_TIMEOUT: a WinUSB pipe timeout
        // This is a wait's result rather than an error number, but it shares the numbering: 258
        // gives TimedOut, just as 121 does.
        case 258:  // WAIT_TIMEOUT
            return ErrorCode::TimedOut;
        case 1167:  // ERROR_DEVICE_NOT_CONNECTED: the device left while held
            // Same code as 20 and 55 above, so one test for NoDevice covers all three.
            return ErrorCode::NoDevice;
        case 170:  // ERROR_BUSY
            return ErrorCode::Busy;
        case 995:  // ERROR_OPERATION_ABORTED
            return ErrorCode::Cancelled;
        case 23:  // ERROR_CRC
            return ErrorCode::DataError;
        default:
            // Unlisted numbers still count as failures, never as Ok: 31 (ERROR_GEN_FAILURE) and 33
            // (ERROR_LOCK_VIOLATION) both end here.
            return ErrorCode::Failed;
    }
}
