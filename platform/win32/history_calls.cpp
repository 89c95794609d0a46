// The file writes, the user's state folder and the calendar time over the
// real Win32 calls.
#include "platform/file_writes.h"
#include "platform/user_state.h"
#include "platform/win32/seam_constants.h"

// clang-format off
#define MV_WRITE_CONSTANTS(X) \
    X(OPEN_ALWAYS) \
    X(FILE_SHARE_DELETE) \
    X(FILE_BEGIN) \
    X(FILE_END) \
    X(LOCKFILE_FAIL_IMMEDIATELY) \
    X(LOCKFILE_EXCLUSIVE_LOCK) \
    X(MOVEFILE_REPLACE_EXISTING) \
    X(ERROR_LOCK_VIOLATION) \
    X(ERROR_DISK_FULL) \
    X(ERROR_ALREADY_EXISTS)
// clang-format on

MV_CAPTURE_SEAM_VALUES(MV_WRITE_CONSTANTS)

#include <windows.h>

MV_CHECK_WIN32_VALUES(MV_WRITE_CONSTANTS, "a file constant differs from its Win32 value")

#include <cstddef>

namespace platform {

static_assert(sizeof(SystemTime) == sizeof(SYSTEMTIME));
static_assert(offsetof(SystemTime, milliseconds) == offsetof(SYSTEMTIME, wMilliseconds));

namespace {
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
}  // namespace

bool SetFilePointerEx(Handle file, int64_t distance, int64_t* newPosition, uint32_t moveMethod) {
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    LARGE_INTEGER now{};
    BOOL ok = ::SetFilePointerEx(file, move, &now, moveMethod);
    if (newPosition != nullptr) *newPosition = now.QuadPart;
    return ok != FALSE;
}

bool SetEndOfFile(Handle file) { return ::SetEndOfFile(file) != FALSE; }

bool LockFileEx(Handle file, uint32_t flags, uint32_t reserved, uint32_t bytesLow, uint32_t bytesHigh,
                Overlapped* overlapped) {
    return ::LockFileEx(file, flags, reserved, bytesLow, bytesHigh, reinterpret_cast<OVERLAPPED*>(overlapped)) != FALSE;
}

bool UnlockFileEx(Handle file, uint32_t reserved, uint32_t bytesLow, uint32_t bytesHigh, Overlapped* overlapped) {
    return ::UnlockFileEx(file, reserved, bytesLow, bytesHigh, reinterpret_cast<OVERLAPPED*>(overlapped)) != FALSE;
}

bool MoveFileExW(const char16_t* existing, const char16_t* replacement, uint32_t flags) {
    return ::MoveFileExW(Wide(existing), Wide(replacement), flags) != FALSE;
}

bool CreateDirectoryW(const char16_t* path, void* securityAttributes) {
    return ::CreateDirectoryW(Wide(path), static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes)) != FALSE;
}

void GetSystemTime(SystemTime* time) { ::GetSystemTime(reinterpret_cast<SYSTEMTIME*>(time)); }

namespace {

// A drive's folder (C:\Users\...) or a share's (\\server\share\...). Anything else
// is taken from the folder the program was started in: a LOCALAPPDATA of
// "." would leave the history wherever mvupdate was run.
bool IsAbsoluteFolder(const char16_t* path, uint32_t length) {
    auto separator = [](char16_t unit) { return unit == u'\\' || unit == u'/'; };
    bool letter = length >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    if (letter && path[1] == u':' && separator(path[2])) return true;
    return length >= 3 && separator(path[0]) && separator(path[1]);
}

}  // namespace

// %LOCALAPPDATA% when it names a folder absolutely, then the registry key's
// two names, each made when missing: the folder is the user's own and stays
// on this machine.
uint32_t UserStateFolder(char16_t* path, uint32_t capacity) {
    const char16_t* const parts[] = {u"\\Korbinet", u"\\FwUpdater", u"\\"};
    DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", reinterpret_cast<wchar_t*>(path), capacity);
    if (length == 0 || length >= capacity) {
        if (length >= capacity) ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (!IsAbsoluteFolder(path, length)) {
        ::SetLastError(ERROR_ENVVAR_NOT_FOUND);  // as though it were not set
        return 0;
    }
    for (const char16_t* part : parts) {
        for (uint32_t i = 0; part[i] != 0; ++i) {
            if (length + 1 >= capacity) {
                ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            path[length++] = part[i];
        }
        path[length] = 0;
        if (part[1] == 0) break;  // the trailing separator: nothing to make
        if (!::CreateDirectoryW(Wide(path), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return 0;
        DWORD attributes = ::GetFileAttributesW(Wide(path));
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            ::SetLastError(ERROR_PATH_NOT_FOUND);  // a file of the folder's name is in the way
            return 0;
        }
    }
    return length;
}

}  // namespace platform
