#include "update/history_file.h"

#include "platform/file_writes.h"
#include "platform/kernel.h"
#include "platform/user_state.h"

namespace {

// About a second, in steps short enough that a record written meanwhile by
// another program (a few milliseconds) is not waited for much longer.
constexpr uint32_t LockTries = 100;
constexpr uint32_t LockPause = 10;  // milliseconds

constexpr uint32_t ShareAll = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE;

bool Join(char16_t (&into)[HistoryPathCapacity], const char16_t* folder, uint32_t length, const char16_t* name) {
    uint32_t at = 0;
    for (; at < length; ++at) into[at] = folder[at];
    for (uint32_t i = 0; name[i] != 0; ++i) {
        if (at + 1 >= HistoryPathCapacity) return false;
        into[at++] = name[i];
    }
    into[at] = 0;
    return true;
}

HistoryResult Failed(const char* doing) { return HistoryResult{ErrorFromWin32(platform::GetLastError()), doing}; }

HistoryResult Failed(const char* doing, ErrorCode error) {
    return HistoryResult{error == ErrorCode::Ok ? ErrorCode::Failed : error, doing};
}

platform::Handle OpenForWriting(const char16_t* path) {
    return platform::CreateFileW(path, platform::GENERIC_READ | platform::GENERIC_WRITE, ShareAll, nullptr,
                                 platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
}

platform::Overlapped At(int64_t offset) {
    platform::Overlapped place{};
    place.offset = static_cast<uint32_t>(static_cast<uint64_t>(offset));
    place.offsetHigh = static_cast<uint32_t>(static_cast<uint64_t>(offset) >> 32);
    return place;
}

// Whether the file's last byte ends a line: a record cut short by a crash
// does not, and the next one must not be glued to it.
bool EndsInNewline(platform::Handle file, int64_t size) {
    if (size == 0) return true;
    platform::Overlapped place = At(size - 1);
    uint8_t last = 0;
    uint32_t read = 0;
    return platform::ReadFile(file, &last, 1, &read, &place) && read == 1 && last == '\n';
}

// Writes the line at the end in one call; a write that did not go through
// whole (the disk filled) is cut back off, so that a record is in the file
// whole or not at all.
HistoryResult WriteAtEnd(platform::Handle file, int64_t size, const ByteBuffer& line) {
    platform::Overlapped place = At(size);
    uint32_t written = 0;
    bool ok = platform::WriteFile(file, line.bytes, line.length, &written, &place);
    if (ok && written == line.length) return HistoryResult{ErrorCode::Ok, nullptr};
    HistoryResult result = ok ? Failed("writing to it", ErrorCode::DiskFull) : Failed("writing to it");
    int64_t at = 0;
    if (written != 0 && platform::SetFilePointerEx(file, size, &at, platform::FILE_BEGIN)) platform::SetEndOfFile(file);
    return result;
}

HistoryResult AppendLocked(const HistoryPaths& paths, ByteBuffer& line) {
    platform::Handle file = OpenForWriting(paths.file);
    if (!platform::IsValidHandle(file)) return Failed("opening it");
    int64_t size = 0;
    if (!platform::GetFileSizeEx(file, &size)) {
        HistoryResult result = Failed("reading its size");
        platform::CloseHandle(file);
        return result;
    }
    // Rotated under the lock, so that no writer appends to the file that is
    // being moved aside: the file never grows past its size by a record.
    // When the move fails (the older file is held open elsewhere) the record
    // still goes into the file it would have gone to, up to twice the size:
    // a move that can never succeed (a folder in the older file's place) must
    // not let the history grow without end.
    bool newlineFirst = !EndsInNewline(file, size);
    if (size > 0 && size + line.length + 1 + (newlineFirst ? 1 : 0) > HistoryRotateSize) {
        platform::CloseHandle(file);
        bool moved = platform::MoveFileExW(paths.file, paths.previous, platform::MOVEFILE_REPLACE_EXISTING);
        ErrorCode moveError = moved ? ErrorCode::Ok : ErrorFromWin32(platform::GetLastError());
        file = OpenForWriting(paths.file);
        if (!platform::IsValidHandle(file)) return Failed("opening it");
        if (!platform::GetFileSizeEx(file, &size)) {
            HistoryResult result = Failed("reading its size");
            platform::CloseHandle(file);
            return result;
        }
        if (!moved && size + line.length + 2 > 2 * HistoryRotateSize) {
            platform::CloseHandle(file);
            return Failed("moving its older records aside", moveError);
        }
        newlineFirst = !EndsInNewline(file, size);
    }
    // Room for both newlines was asked of the caller; the record moves up
    // by one for the first.
    if (newlineFirst) {
        for (uint32_t i = line.length; i > 0; --i) line.bytes[i] = line.bytes[i - 1];
        line.bytes[0] = '\n';
        ++line.length;
    }
    line.bytes[line.length++] = '\n';
    HistoryResult result = WriteAtEnd(file, size, line);
    platform::CloseHandle(file);
    return result;
}

}  // namespace

bool FindHistoryPaths(HistoryPaths& paths) {
    char16_t folder[HistoryPathCapacity];
    uint32_t length = platform::UserStateFolder(folder, HistoryPathCapacity);
    if (length == 0) return false;
    return Join(paths.file, folder, length, u"history.jsonl") &&
           Join(paths.previous, folder, length, u"history.jsonl.1") &&
           Join(paths.lock, folder, length, u"history.lock");
}

platform::Handle LockHistory(const HistoryPaths& paths, HistoryResult* result) {
    platform::Handle lock = OpenForWriting(paths.lock);
    if (!platform::IsValidHandle(lock)) {
        *result = Failed("opening its lock");
        return lock;
    }
    for (uint32_t attempt = 0; attempt < LockTries; ++attempt) {
        platform::Overlapped whole{};
        if (platform::LockFileEx(lock, platform::LOCKFILE_EXCLUSIVE_LOCK | platform::LOCKFILE_FAIL_IMMEDIATELY, 0,
                                 0xFFFFFFFFu, 0xFFFFFFFFu, &whole)) {
            *result = HistoryResult{ErrorCode::Ok, nullptr};
            return lock;
        }
        if (platform::GetLastError() != platform::ERROR_LOCK_VIOLATION) {
            *result = Failed("locking it");
            platform::CloseHandle(lock);
            return platform::InvalidHandle();
        }
        platform::SleepEx(LockPause, false);
    }
    *result = HistoryResult{ErrorCode::TimedOut, "waiting for its lock"};
    platform::CloseHandle(lock);
    return platform::InvalidHandle();
}

void UnlockHistory(platform::Handle lock) {
    if (!platform::IsValidHandle(lock)) return;
    platform::Overlapped whole{};
    platform::UnlockFileEx(lock, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole);
    platform::CloseHandle(lock);
}

HistoryResult AppendToHistory(const HistoryPaths& paths, ByteBuffer& line) {
    if (line.capacity - line.length < 2) return HistoryResult{ErrorCode::BufferTooSmall, "building its record"};
    HistoryResult result{ErrorCode::Ok, nullptr};
    platform::Handle lock = LockHistory(paths, &result);
    if (!platform::IsValidHandle(lock)) return result;
    result = AppendLocked(paths, line);
    UnlockHistory(lock);
    return result;
}

HistoryResult AppendToHistory(ByteBuffer& line) {
    // Paths of a kilobyte each: kept off the stack of the card threads.
    HistoryPaths* paths =
        static_cast<HistoryPaths*>(platform::HeapAlloc(platform::GetProcessHeap(), 0, sizeof(HistoryPaths)));
    if (paths == nullptr) return HistoryResult{ErrorCode::OutOfMemory, "finding its folder"};
    HistoryResult result = FindHistoryPaths(*paths) ? AppendToHistory(*paths, line) : Failed("finding its folder");
    platform::HeapFree(platform::GetProcessHeap(), 0, paths);
    return result;
}
