#include "update/history_reader.h"

#include "platform/file_writes.h"
#include "platform/kernel.h"
#include "text/json_reader.h"
#include "update/history_record.h"

namespace {

constexpr uint32_t ShareAll = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE;

HistoryResult Fine() { return HistoryResult{ErrorCode::Ok, nullptr}; }

HistoryResult Failed(const char* doing) {
    ErrorCode error = ErrorFromWin32(platform::GetLastError());
    return HistoryResult{error == ErrorCode::Ok ? ErrorCode::Failed : error, doing};
}

bool Missing(uint32_t error) {
    return error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
}

HistorySource NoSource() { return HistorySource{platform::InvalidHandle(), 0, 0, true, false}; }

// A reader of no history, safe to close.
void Clear(HistoryReader& reader) {
    reader = HistoryReader{};
    for (HistorySource& source : reader.sources) source = NoSource();
    reader.error = Fine();
}

bool Exists(const char16_t* path) { return platform::GetFileAttributesW(path) != platform::INVALID_FILE_ATTRIBUTES; }

// Opens one file of the history with its size; a file that is not there is
// an empty source. Writers may append and rename while it is open.
HistoryResult OpenSource(const char16_t* path, HistorySource& source) {
    source = NoSource();
    platform::Handle file = platform::CreateFileW(path, platform::GENERIC_READ, ShareAll, nullptr,
                                                  platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!platform::IsValidHandle(file)) return Missing(platform::GetLastError()) ? Fine() : Failed("opening it");
    int64_t size = 0;
    if (!platform::GetFileSizeEx(file, &size)) {
        HistoryResult result = Failed("reading its size");
        platform::CloseHandle(file);
        return result;
    }
    source = HistorySource{file, size, size, false, true};
    return Fine();
}

// Fills the buffer with the bytes that end at `end` (as many of them as it
// holds), so that a line ending there is whole in it when it can be.
bool Load(HistoryReader& reader, const HistorySource& source, int64_t end) {
    int64_t start = end > HistoryLineLimit ? end - HistoryLineLimit : 0;
    uint32_t length = static_cast<uint32_t>(end - start);
    platform::Overlapped place{};
    place.offset = static_cast<uint32_t>(static_cast<uint64_t>(start));
    place.offsetHigh = static_cast<uint32_t>(static_cast<uint64_t>(start) >> 32);
    uint32_t read = 0;
    if (!platform::ReadFile(source.file, reader.buffer, length, &read, &place) || read != length) {
        // Shorter than it was under the lock: someone cut it. What is left
        // of it cannot be told apart from what was, so reading stops.
        reader.error = read != length ? HistoryResult{ErrorCode::Failed, "reading it"} : Failed("reading it");
        reader.bufferLength = 0;
        return false;
    }
    reader.bufferStart = start;
    reader.bufferLength = length;
    return true;
}

bool Holds(const HistoryReader& reader, int64_t position) {
    return reader.bufferLength != 0 && position >= reader.bufferStart &&
           position < reader.bufferStart + reader.bufferLength;
}

// The line that ends at the source's lineEnd, reading back to the newline
// before it. `whole` says whether it fits in the buffer (and is there, at
// `line`); a longer one is only measured.
bool PreviousLine(HistoryReader& reader, HistorySource& source, ByteSlice* line, bool* whole) {
    int64_t end = source.lineEnd;
    int64_t at = end;  // bytes from `at` to `end` hold no newline
    *whole = true;
    int64_t start = 0;
    for (;;) {
        if (at == 0) break;
        if (!Holds(reader, at - 1) && !Load(reader, source, *whole ? end : at)) return false;
        const uint8_t* bytes = reader.buffer;
        int64_t i = at - 1;
        while (i >= reader.bufferStart && bytes[i - reader.bufferStart] != '\n') --i;
        if (i >= reader.bufferStart) {
            start = i + 1;
            break;
        }
        at = reader.bufferStart;
        if (end - at >= HistoryLineLimit) *whole = false;
    }
    if (start == 0) {
        source.done = true;
    } else {
        source.lineEnd = start - 1;
    }
    if (*whole) *line = ByteSlice{reader.buffer + (start - reader.bufferStart), static_cast<uint32_t>(end - start)};
    return true;
}

bool Blank(ByteSlice line) {
    for (uint32_t i = 0; i < line.length; ++i) {
        uint8_t byte = line.bytes[i];
        if (byte != ' ' && byte != '\t' && byte != '\r') return false;
    }
    return true;
}

bool IsRecord(ByteSlice line) {
    if (!IsJsonObject(line)) return false;
    ByteSlice version{};
    uint32_t number = 0;
    return FindJsonMember(line, "version", &version) && ReadJsonCount(version, &number) &&
           number == HistoryRecordVersion;
}

}  // namespace

HistoryResult OpenHistory(const HistoryPaths& paths, HistoryReader& reader) {
    Clear(reader);
    // No history yet: nothing to read, and no lock file left behind by a
    // look at it.
    if (!Exists(paths.file) && !Exists(paths.previous)) return Fine();
    reader.buffer = static_cast<uint8_t*>(platform::HeapAlloc(platform::GetProcessHeap(), 0, HistoryLineLimit));
    if (reader.buffer == nullptr) return HistoryResult{ErrorCode::OutOfMemory, "reading it"};
    HistoryResult locking{};
    platform::Handle lock = LockHistory(paths, &locking);
    HistoryResult result = OpenSource(paths.file, reader.sources[0]);
    if (result.error == ErrorCode::Ok) result = OpenSource(paths.previous, reader.sources[1]);
    UnlockHistory(lock);
    return result;
}

HistoryResult OpenHistory(HistoryReader& reader) {
    HistoryPaths* paths =
        static_cast<HistoryPaths*>(platform::HeapAlloc(platform::GetProcessHeap(), 0, sizeof(HistoryPaths)));
    if (paths == nullptr) {
        Clear(reader);
        return HistoryResult{ErrorCode::OutOfMemory, "finding its folder"};
    }
    HistoryResult result{ErrorCode::Ok, nullptr};
    if (FindHistoryPaths(*paths)) {
        result = OpenHistory(*paths, reader);
    } else {
        Clear(reader);
        result = Failed("finding its folder");
    }
    platform::HeapFree(platform::GetProcessHeap(), 0, paths);
    return result;
}

bool NextHistoryRecord(HistoryReader& reader, ByteSlice* record) {
    while (reader.source < 2 && reader.error.error == ErrorCode::Ok) {
        HistorySource& source = reader.sources[reader.source];
        if (source.done) {
            ++reader.source;
            reader.bufferLength = 0;
            continue;
        }
        bool last = source.lastLine;
        source.lastLine = false;
        ByteSlice line{};
        bool whole = false;
        if (!PreviousLine(reader, source, &line, &whole)) return false;
        // After the last newline there is nothing, or a record cut short (by
        // a crash, or by a writer still writing it).
        if (whole && Blank(line)) continue;
        if (!last && whole && IsRecord(line)) {
            *record = line;
            return true;
        }
        ++reader.skipped;
    }
    return false;
}

void CloseHistory(HistoryReader& reader) {
    for (HistorySource& source : reader.sources) {
        if (platform::IsValidHandle(source.file)) platform::CloseHandle(source.file);
        source.file = platform::InvalidHandle();
    }
    if (reader.buffer != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, reader.buffer);
    reader.buffer = nullptr;
}
