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
#include <cstring>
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

// Whether the folder `resolved` names up to `end` belongs to this user or to
// root and no one else may change its entries: others (this user's own
// group aside) may write to it only when it is sticky, as /tmp is, where no
// one may rename or remove another's.
bool OnlyOursToChange(char* resolved, size_t end) {
    char kept = resolved[end];
    resolved[end] = 0;
    struct stat status;
    bool known = ::lstat(resolved, &status) == 0;
    resolved[end] = kept;
    if (!known) return Fail(Win32FromErrno(errno));
    bool owned = status.st_uid == ::geteuid() || status.st_uid == 0;
    bool othersWrite =
        (status.st_mode & S_IWOTH) != 0 || ((status.st_mode & S_IWGRP) != 0 && status.st_gid != ::getegid());
    if (!S_ISDIR(status.st_mode) || !owned || (othersWrite && (status.st_mode & S_ISVTX) == 0)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    return true;
}

// Whether a folder, its links followed, and every folder above it can be
// changed by no one but this user and root. The history is written by
// whoever runs the program, root under sudo with the user's HOME among
// them; in a folder that someone else can change, a record could be turned
// into a write, as root, into whatever file they put a link to there.
bool TrustedFolder(const char* path) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) return Fail(Win32FromErrno(errno));
    size_t length = std::strlen(resolved);  // no "//", no "/" at the end but for "/" itself
    if (!OnlyOursToChange(resolved, 1)) return false;
    for (size_t at = 1; at < length; ++at) {
        if (resolved[at] == '/' && !OnlyOursToChange(resolved, at)) return false;
    }
    return length == 1 || OnlyOursToChange(resolved, length);
}

// mkdir of `path` unless a folder is there; true when one is, and it is a
// trusted one. A folder is made only in a trusted one: root under sudo makes
// nothing in the user's home.
bool MakeFolder(const char* path) {
    struct stat status;
    if (::lstat(path, &status) != 0) {
        char parent[PATH_MAX];
        size_t cut = std::strlen(path);
        while (cut > 1 && path[cut - 1] == '/') --cut;
        while (cut > 1 && path[cut - 1] != '/') --cut;
        if (cut >= sizeof parent) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(parent, path, cut);
        parent[cut] = 0;
        if (!TrustedFolder(parent)) return false;
        if (::mkdir(path, 0700) != 0 && errno != EEXIST) return Fail(Win32FromErrno(errno));
    }
    if (::stat(path, &status) != 0 || !S_ISDIR(status.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    return TrustedFolder(path);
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
    // Where each folder to make ends: the base when it is $XDG_STATE_HOME,
    // and the program's own; .local and .local/state under HOME.
    size_t ends[4];
    uint32_t count = 0;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        if (!Add(folder, length, sizeof folder, state)) return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
        ends[count++] = length;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            platform_linux::SetLastError(203);  // ERROR_ENVVAR_NOT_FOUND
            return 0;
        }
        for (const char* part : {home, "/.local", "/state"}) {
            if (!Add(folder, length, sizeof folder, part)) return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
            if (part != home) ends[count++] = length;
        }
    }
    if (!Add(folder, length, sizeof folder, "/") || !Add(folder, length, sizeof folder, ProgramFolder)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
    }
    ends[count++] = length;
    if (!Add(folder, length, sizeof folder, "/")) return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
    // Named in UTF-16 before anything is made: a place that has no such name
    // is left as it was.
    uint32_t units = Utf16FromUtf8(folder, path, capacity);
    if (units == 0) return Fail(ERROR_INVALID_PARAMETER), 0;
    for (uint32_t i = 0; i < count; ++i) {
        char kept = folder[ends[i]];
        folder[ends[i]] = 0;
        bool made = MakeFolder(folder);
        folder[ends[i]] = kept;
        if (!made) return 0;
    }
    return units;
}

}  // namespace platform
