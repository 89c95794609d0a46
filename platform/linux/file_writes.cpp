// The update history's file calls, its folder and the calendar time over
// POSIX. The lock is Linux's (file_lock.cpp).
#include "platform/file_writes.h"
#include "platform/user_state.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "platform/linux/errors.h"
#include "platform/linux/objects.h"
#include "platform/linux/standard_stream.h"

namespace platform {

using platform_linux::Fail;
using platform_linux::Win32FromErrno;

bool SetFilePointerEx(Handle file, int64_t distance, int64_t* newPosition, uint32_t moveMethod) {
    int descriptor = platform_linux::DescriptorOf(file);
    if (descriptor < 0) return false;
    int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_END ? SEEK_END : SEEK_CUR;
    off_t at = ::lseek(descriptor, static_cast<off_t>(distance), whence);
    if (at < 0) return Fail(Win32FromErrno(errno));
    if (newPosition != nullptr) *newPosition = at;
    return true;
}

bool SetEndOfFile(Handle file) {
    int descriptor = platform_linux::DescriptorOf(file);
    if (descriptor < 0) return false;
    off_t at = ::lseek(descriptor, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(descriptor, at) != 0) return Fail(Win32FromErrno(errno));
    return true;
}

bool MoveFileExW(const char16_t* existing, const char16_t* replacement, uint32_t flags) {
    char from[PATH_MAX];
    char to[PATH_MAX];
    if (!platform_linux::Utf8FromUtf16(existing, from, sizeof from) ||
        !platform_linux::Utf8FromUtf16(replacement, to, sizeof to)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // rename replaces what is there; without the flag Windows refuses.
    struct stat status;
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && ::lstat(to, &status) == 0) return Fail(ERROR_ALREADY_EXISTS);
    if (::rename(from, to) != 0) return Fail(Win32FromErrno(errno));
    return true;
}

bool CreateDirectoryW(const char16_t* path, void*) {
    char name[PATH_MAX];
    if (!platform_linux::Utf8FromUtf16(path, name, sizeof name)) return Fail(ERROR_INVALID_PARAMETER);
    if (::mkdir(name, 0700) != 0) return Fail(Win32FromErrno(errno));
    return true;
}

void GetSystemTime(SystemTime* time) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    ::gmtime_r(&now.tv_sec, &parts);
    *time = SystemTime{static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
                       static_cast<uint16_t>(parts.tm_wday),        static_cast<uint16_t>(parts.tm_mday),
                       static_cast<uint16_t>(parts.tm_hour),        static_cast<uint16_t>(parts.tm_min),
                       static_cast<uint16_t>(parts.tm_sec),         static_cast<uint16_t>(now.tv_nsec / 1000000)};
}

namespace {

constexpr char ProgramFolder[] = "morvane-updater";

bool Add(char* into, size_t& length, size_t capacity, const char* text) {
    for (size_t i = 0; text[i] != 0; ++i) {
        if (length + 1 >= capacity) return false;
        into[length++] = text[i];
    }
    into[length] = 0;
    return true;
}

// mkdir of `path` unless a folder is there; true when one is.
bool MakeFolder(const char* path) {
    if (::mkdir(path, 0700) == 0) return true;
    int error = errno;
    struct stat status;
    if (error == EEXIST && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode)) return true;
    platform_linux::SetLastError(error == EEXIST ? ERROR_PATH_NOT_FOUND : Win32FromErrno(error));
    return false;
}

// UTF-8 to UTF-16, whole characters only: a name of other bytes has no
// history rather than one in some other folder.
uint32_t Utf16FromUtf8(const char* text, char16_t* out, uint32_t capacity) {
    uint32_t length = 0;
    for (size_t i = 0; text[i] != 0;) {
        auto lead = static_cast<unsigned char>(text[i]);
        uint32_t size = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
        if (size == 0) return 0;
        uint32_t code = size == 1 ? lead : lead & (0x7F >> size);
        for (uint32_t k = 1; k < size; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return 0;
            code = code << 6 | (next & 0x3F);
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
        uint32_t units = code >= 0x10000 ? 2 : 1;
        if (length + units + 1 > capacity) return 0;
        if (units == 2) {
            out[length++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out[length++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out[length++] = static_cast<char16_t>(code);
        }
        i += size;
    }
    out[length] = 0;
    return length;
}

}  // namespace

// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state (an
// unset, empty or relative value is ignored, as the XDG rules say); the
// folders made on the way are this user's alone.
uint32_t UserStateFolder(char16_t* path, uint32_t capacity) {
    char folder[PATH_MAX];
    size_t length = 0;
    folder[0] = 0;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        if (!Add(folder, length, sizeof folder, state)) return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
        if (!MakeFolder(folder)) return 0;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            platform_linux::SetLastError(203);  // ERROR_ENVVAR_NOT_FOUND
            return 0;
        }
        for (const char* part : {home, "/.local", "/state"}) {
            if (!Add(folder, length, sizeof folder, part)) return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
            if (part != home && !MakeFolder(folder)) return 0;
        }
    }
    if (!Add(folder, length, sizeof folder, "/") || !Add(folder, length, sizeof folder, ProgramFolder)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
    }
    if (!MakeFolder(folder) || !Add(folder, length, sizeof folder, "/")) return 0;
    uint32_t units = Utf16FromUtf8(folder, path, capacity);
    if (units == 0) platform_linux::SetLastError(ERROR_INVALID_PARAMETER);
    return units;
}

}  // namespace platform
