#include "cli/trace_file.h"

#include "cli/console_output.h"
#include "cli/line_text.h"
#include "platform/console.h"
#include "text/unicode.h"
#include "text/utf8_text.h"
#include "text/version_text.h"
#include "update/failure_text.h"

namespace {

// Every line begins so.
constexpr char LineStart[] = "{\"version\": 1, ";
// And a trace's first line so: a file that does not begin with it is no
// trace of ours. Other JSON lines of version 1 (the update history's) begin
// as every line does.
constexpr char TraceStart[] = "{\"version\": 1, \"ms\": 0, \"event\": \"start\", \"utc\": \"";
constexpr uint32_t TraceStartLength = sizeof TraceStart - 1;

// Room for everything of a line but its data: a path of 259 units, each as
// a \u escape at worst, and a few numbers. The data is written out in
// pieces of this buffer's size, so no data stage is too long for a line.
constexpr uint32_t TraceLineCapacity = 8192;

void AppendTwoDigits(ByteBuffer& line, uint32_t value) {
    AppendNumber(line, value / 10);
    AppendNumber(line, value % 10);
}

// 2026-01-01T00:00:00.000Z, from the FILETIME's count of 100 ns since 1601.
void AppendUtc(ByteBuffer& line, const platform::FileTime& time) {
    constexpr uint64_t UnixEpochMilliseconds = 11644473600000u;
    uint64_t milliseconds = ((uint64_t{time.highDateTime} << 32) | time.lowDateTime) / 10000u;
    milliseconds = milliseconds > UnixEpochMilliseconds ? milliseconds - UnixEpochMilliseconds : 0;
    uint64_t days = milliseconds / 86400000u;
    uint32_t inDay = static_cast<uint32_t>(milliseconds % 86400000u);
    // Days since 1970 to a civil date, in 400-year eras from 0000-03-01.
    uint64_t z = days + 719468;
    uint64_t era = z / 146097;
    uint64_t dayOfEra = z - era * 146097;
    uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    uint64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    uint32_t day = static_cast<uint32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    uint32_t month = static_cast<uint32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    uint32_t year = static_cast<uint32_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    AppendNumber(line, year);
    AppendAscii(line, "-");
    AppendTwoDigits(line, month);
    AppendAscii(line, "-");
    AppendTwoDigits(line, day);
    AppendAscii(line, "T");
    AppendTwoDigits(line, inDay / 3600000);
    AppendAscii(line, ":");
    AppendTwoDigits(line, inDay / 60000 % 60);
    AppendAscii(line, ":");
    AppendTwoDigits(line, inDay / 1000 % 60);
    AppendAscii(line, ".");
    AppendNumber(line, inDay % 1000 / 100);
    AppendTwoDigits(line, inDay % 100);
    AppendAscii(line, "Z");
}

void AppendField(ByteBuffer& line, const char* key, uint32_t value) {
    AppendAscii(line, ", \"");
    AppendAscii(line, key);
    AppendAscii(line, "\": ");
    AppendNumber(line, value);
}

void AppendError(ByteBuffer& line, ErrorCode error) {
    AppendAscii(line, ", \"error\": \"");
    AppendAscii(line, ErrorWord(error));
    AppendAscii(line, "\"");
}

void SayCannotTrace(const char16_t* path, const char* why) {
    WriteWhole(Stream::ErrorStream, [&](ByteBuffer& line) {
        AppendAscii(line, "mvupdate: the trace '");
        AppendShownText(line, path);
        AppendAscii(line, "' ");
        AppendAscii(line, why);
        AppendAscii(line, "; going on without it\n");
    });
}

bool SameFile(const platform::FileInformation& a, const platform::FileInformation& b) {
    return a.volumeSerialNumber == b.volumeSerialNumber && a.fileIndexHigh == b.fileIndexHigh &&
           a.fileIndexLow == b.fileIndexLow;
}

// Whether `file` is where standard output or error is redirected: a trace
// written there as well would cut into the command's own lines (and
// --json's one document) at its own offset.
bool IsOwnOutput(platform::Handle file) {
    platform::FileInformation trace{};
    if (!platform::GetFileInformationByHandle(file, &trace)) return false;
    const uint32_t streams[] = {platform::STD_OUTPUT_HANDLE, platform::STD_ERROR_HANDLE};
    for (uint32_t which : streams) {
        platform::FileInformation stream{};
        platform::Handle handle = platform::GetStdHandle(which);
        if (platform::IsValidHandle(handle) && platform::GetFileInformationByHandle(handle, &stream) &&
            SameFile(trace, stream)) {
            return true;
        }
    }
    return false;
}

// Why the file at `path` may not be emptied for a trace; null when there is
// none, or it is empty, or it is a trace already.
const char* WhyNotOverwrite(const char16_t* path) {
    platform::Handle file = platform::CreateFileW(path, platform::GENERIC_READ, platform::FILE_SHARE_READ, nullptr,
                                                  platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!platform::IsValidHandle(file)) {
        // A file that may be written but not read is not known to be a
        // trace: it is left alone. Whatever else keeps it from opening (no
        // such file, a folder, no permission at all, a name the system cannot
        // spell) is met again, and said, when the trace is made.
        if (platform::GetLastError() != platform::ERROR_ACCESS_DENIED) return nullptr;
        uint32_t attributes = platform::GetFileAttributesW(path);
        if (attributes == platform::INVALID_FILE_ATTRIBUTES || (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return nullptr;
        }
        // Opened as it is, not emptied, only to learn whether it could be.
        platform::Handle probe =
            platform::CreateFileW(path, platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
                                  platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!platform::IsValidHandle(probe)) return nullptr;
        platform::CloseHandle(probe);
        return "cannot be read to tell whether it is a trace, so it is left as it is";
    }
    const char* why = nullptr;
    uint8_t start[TraceStartLength] = {};
    uint32_t read = 0;
    if (platform::GetFileType(file) != platform::FILE_TYPE_DISK) {
        // Writes to a pipe or a device may wait, or fail, as the other side
        // pleases; an update must not.
        why = "is a pipe or a device, not a file, and is left as it is";
    } else if (IsOwnOutput(file)) {
        why = "is where this command's own output goes, which a trace would garble";
    } else if (!platform::ReadFile(file, start, TraceStartLength, &read, nullptr)) {
        why = "cannot be read to tell whether it is a trace, so it is left as it is";
    } else if (read != 0) {
        bool trace = read == TraceStartLength;
        for (uint32_t i = 0; trace && i < TraceStartLength; ++i) {
            trace = start[i] == static_cast<uint8_t>(TraceStart[i]);
        }
        if (!trace) why = "names a file that is not a trace, which is left as it is";
    }
    platform::CloseHandle(file);
    return why;
}

}  // namespace

bool TraceFile::Start(const char16_t* path, const char* program, const char* command) {
    path_ = path;
    // An image or any other file given here by mistake, under whatever
    // name, is never emptied: only a trace is written over.
    if (const char* why = WhyNotOverwrite(path)) {
        SayCannotTrace(path, why);
        return false;
    }
    file_ = platform::CreateFileW(path, platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
                                  platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!platform::IsValidHandle(file_)) {
        SayCannotTrace(path, HoldsLoneSurrogate(path)
                                 ? "cannot be made: its name is not UTF-8 text"
                                 : "cannot be written (no permission, a folder, or no such folder)");
        return false;
    }
    if (!platform::QueryPerformanceFrequency(&frequency_) || !platform::QueryPerformanceCounter(&start_)) {
        frequency_ = 0;
    }
    platform::FileTime now{};
    platform::GetSystemTimeAsFileTime(&now);
    uint8_t storage[TraceLineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, TraceStart);
    AppendUtc(line, now);
    AppendAscii(line, "\", \"program\": \"");
    AppendAscii(line, program);  // the program's name and version: ASCII
    AppendAscii(line, "\", \"command\": \"");
    AppendAscii(line, command);
    AppendAscii(line, "\"}\n");
    if (!Put(line)) {
        Stop();
        return false;
    }
    SetCardRecorder(this);
    return true;
}

void TraceFile::Stop() {
    SetCardRecorder(nullptr);
    if (platform::IsValidHandle(file_)) platform::CloseHandle(file_);
    file_ = platform::InvalidHandle();
}

bool TraceFile::Put(const ByteBuffer& bytes) {
    if (broken_.load() != 0) return false;
    uint32_t written = 0;
    if (platform::WriteFile(file_, bytes.bytes, bytes.length, &written, nullptr) && written == bytes.length) {
        return true;
    }
    // Said once, from whichever thread saw it; the cards' updates go on.
    if (broken_.exchange(1) == 0) SayCannotTrace(path_, "could not be written on (is the disk full?)");
    return false;
}

void TraceFile::Begin(ByteBuffer& line, const char* event, const char16_t* path) {
    int64_t now = 0;
    uint64_t ms = 0;
    if (frequency_ > 0 && platform::QueryPerformanceCounter(&now) && now > start_) {
        uint64_t ticks = static_cast<uint64_t>(now - start_);
        uint64_t frequency = static_cast<uint64_t>(frequency_);
        ms = ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
    }
    AppendAscii(line, LineStart);
    AppendAscii(line, "\"ms\": ");
    AppendNumber(line, static_cast<uint32_t>(ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : ms));
    AppendAscii(line, ", \"event\": \"");
    AppendAscii(line, event);
    AppendAscii(line, "\", \"path\": ");
    AppendJsonString(line, path);
}

void TraceFile::Emit(ByteBuffer& head, const uint8_t* data, uint32_t count, const ByteBuffer& tail) {
    if (broken_.load() != 0) return;
    // One line from one thread at a time: the pieces of a long data stage
    // are written while the lock is held, so lines never interleave.
    platform::AcquireSRWLockExclusive(&lock_);
    for (uint32_t i = 0; i < count; ++i) {
        if (head.capacity - head.length < 2) {
            if (!Put(head)) break;
            head.length = 0;
        }
        head.bytes[head.length++] = static_cast<uint8_t>(HexDigits[data[i] >> 4]);
        head.bytes[head.length++] = static_cast<uint8_t>(HexDigits[data[i] & 0x0F]);
    }
    if (head.capacity - head.length < tail.length) {
        if (Put(head)) head.length = 0;
    }
    for (uint32_t i = 0; i < tail.length && head.length < head.capacity; ++i) head.bytes[head.length++] = tail.bytes[i];
    Put(head);
    platform::ReleaseSRWLockExclusive(&lock_);
}

void TraceFile::Opened(const char16_t* path, ErrorCode result) {
    uint8_t storage[TraceLineCapacity];
    ByteBuffer line = BufferOver(storage);
    Begin(line, "open", path);
    AppendError(line, result);
    AppendAscii(line, "}\n");
    Emit(line, nullptr, 0, ByteBuffer{nullptr, 0, 0});
}

void TraceFile::Claimed(const char16_t* path, ErrorCode result) {
    uint8_t storage[TraceLineCapacity];
    ByteBuffer line = BufferOver(storage);
    Begin(line, "claim", path);
    AppendError(line, result);
    AppendAscii(line, "}\n");
    Emit(line, nullptr, 0, ByteBuffer{nullptr, 0, 0});
}

void TraceFile::Transferred(const char16_t* path, const platform::SetupPacket& setup, const uint8_t* data,
                            platform::TransferResult result) {
    uint8_t storage[TraceLineCapacity];
    ByteBuffer line = BufferOver(storage);
    Begin(line, "transfer", path);
    AppendField(line, "requestType", setup.requestType);
    AppendField(line, "request", setup.request);
    AppendField(line, "value", setup.value);
    AppendField(line, "index", setup.index);
    AppendField(line, "length", setup.length);
    AppendAscii(line, ", \"data\": \"");
    // Sent: the whole data stage. Answered: what came back, never more than
    // the room offered.
    bool in = (setup.requestType & 0x80) != 0;
    uint32_t count = in ? (result.value < setup.length ? result.value : setup.length) : setup.length;
    if (data == nullptr) count = 0;
    uint8_t tailStorage[64];
    ByteBuffer tail = BufferOver(tailStorage);
    AppendAscii(tail, "\"");
    AppendField(tail, "moved", result.value);
    AppendError(tail, result.code);
    AppendAscii(tail, "}\n");
    Emit(line, data, count, tail);
}

void TraceFile::Released(const char16_t* path) {
    uint8_t storage[TraceLineCapacity];
    ByteBuffer line = BufferOver(storage);
    Begin(line, "close", path);
    AppendAscii(line, "}\n");
    Emit(line, nullptr, 0, ByteBuffer{nullptr, 0, 0});
}
