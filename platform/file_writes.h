// The file calls the update history makes beyond reading: a file created
// when missing, written (WriteFile, platform/console.h; at an OVERLAPPED's
// offset for a file), cut back, locked against the other programs that
// write it, renamed, and its folder made. Each mirrors its Win32 call; a
// failure leaves the Win32 error number for GetLastError.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/handles.h"
#include "platform/kernel.h"

namespace platform {

enum : uint32_t {
    OPEN_ALWAYS = 4,        // CreateFileW: open the file, or make it when there is none
    FILE_SHARE_DELETE = 4,  // others may rename the file while it is open
    FILE_BEGIN = 0,         // SetFilePointerEx: from the start
    FILE_END = 2,           // from the end
    LOCKFILE_FAIL_IMMEDIATELY = 1,
    LOCKFILE_EXCLUSIVE_LOCK = 2,
    MOVEFILE_REPLACE_EXISTING = 1,
    ERROR_LOCK_VIOLATION = 33,  // LockFileEx without waiting: another handle holds it
    ERROR_DISK_FULL = 112,
    ERROR_ALREADY_EXISTS = 183,  // CreateDirectoryW: the folder (or a file of its name) is there
};

bool SetFilePointerEx(Handle file, int64_t distance, int64_t* newPosition, uint32_t moveMethod);
bool SetEndOfFile(Handle file);
// The program locks whole files, exclusively: bytes 0 to 2^64-1 from offset 0.
bool LockFileEx(Handle file, uint32_t flags, uint32_t reserved, uint32_t bytesLow, uint32_t bytesHigh,
                Overlapped* overlapped);
bool UnlockFileEx(Handle file, uint32_t reserved, uint32_t bytesLow, uint32_t bytesHigh, Overlapped* overlapped);
bool MoveFileExW(const char16_t* existing, const char16_t* replacement, uint32_t flags);
bool CreateDirectoryW(const char16_t* path, void* securityAttributes);

}  // namespace platform
