#include "cli/console_output.h"

#include "platform/console.h"
#include "platform/kernel.h"
#include "text/unicode.h"

namespace {

struct StreamState {
    platform::Handle handle;
    uint8_t console;
};

StreamState streams[2];
platform::Lock outputLock;

StreamState& StateOf(Stream stream) { return streams[static_cast<uint8_t>(stream)]; }

// Outside the lock: the caller holds it.
void WriteUnlocked(Stream stream, ByteSlice text) {
    StreamState& state = StateOf(stream);
    if (state.console) {
        char16_t units[1024];
        // In pieces that end on whole characters, so none is split in two.
        while (text.length > 0) {
            uint32_t piece = text.length <= 1024 ? text.length : Utf8SafePrefix(text, 1024);
            if (piece == 0) break;
            TextBuffer wide{units, 0, 1024};
            Utf8ToUtf16(wide, ByteSlice{text.bytes, piece});
            uint32_t written = 0;
            platform::WriteConsoleW(state.handle, wide.units, wide.length, &written, nullptr);
            text = ByteSlice{text.bytes + piece, text.length - piece};
        }
        return;
    }
    // A closed pipe or a full disk is not worth failing the update for.
    uint32_t written = 0;
    platform::WriteFile(state.handle, text.bytes, text.length, &written, nullptr);
}

}  // namespace

void OpenStreams() {
    const uint32_t which[2] = {platform::STD_OUTPUT_HANDLE, platform::STD_ERROR_HANDLE};
    for (uint32_t i = 0; i < 2; ++i) {
        streams[i].handle = platform::GetStdHandle(which[i]);
        uint32_t mode = 0;
        streams[i].console = platform::GetConsoleMode(streams[i].handle, &mode) ? 1 : 0;
    }
}

bool IsConsole(Stream stream) { return StateOf(stream).console != 0; }

void Write(Stream stream, ByteSlice text) {
    platform::AcquireSRWLockExclusive(&outputLock);
    WriteUnlocked(stream, text);
    platform::ReleaseSRWLockExclusive(&outputLock);
}

void WriteLine(Stream stream, const ByteBuffer& line) {
    platform::AcquireSRWLockExclusive(&outputLock);
    WriteUnlocked(stream, SliceOf(line));
    WriteUnlocked(stream, ByteLiteral("\n"));
    platform::ReleaseSRWLockExclusive(&outputLock);
}

void WriteLastWords(ByteSlice error, ByteSlice output) {
    platform::AcquireSRWLockExclusive(&outputLock);
    WriteUnlocked(Stream::ErrorStream, error);
    WriteUnlocked(Stream::OutputStream, output);
}

bool ReserveRows(uint32_t count, ConsoleRows* rows) {
    if (!StateOf(Stream::OutputStream).console) return false;
    // The rows and the cursor's row below them must fit the window: a row
    // above it cannot be reached on a terminal (the cursor stops at the top)
    // and would pull a console's window up and down as each card moves on.
    // Sixty-four cards on a window of 25 rows are told in plain lines.
    platform::ConsoleScreenInfo window{};
    if (!platform::GetConsoleScreenBufferInfo(StateOf(Stream::OutputStream).handle, &window) ||
        window.windowBottom - window.windowTop < static_cast<int32_t>(count)) {
        return false;
    }
    platform::AcquireSRWLockExclusive(&outputLock);
    for (uint32_t i = 0; i < count; ++i) WriteUnlocked(Stream::OutputStream, ByteLiteral("\n"));
    platform::ConsoleScreenInfo info{};
    bool known = platform::GetConsoleScreenBufferInfo(StateOf(Stream::OutputStream).handle, &info) &&
                 info.cursor.y >= static_cast<int32_t>(count) && info.size.x > 1;
    if (known) *rows = ConsoleRows{static_cast<int16_t>(info.cursor.y - count), info.size.x, count};
    platform::ReleaseSRWLockExclusive(&outputLock);
    return known;
}

void RewriteRow(const ConsoleRows& rows, uint32_t row, ByteSlice text) {
    // One column short of the width: writing the last column would move
    // the cursor onto the next row, which belongs to another card.
    uint32_t room = static_cast<uint32_t>(rows.width - 1);
    if (text.length > room) text.length = Utf8SafePrefix(text, room);
    uint8_t blanks[256];
    for (uint8_t& blank : blanks) blank = ' ';
    platform::Handle console = StateOf(Stream::OutputStream).handle;
    platform::AcquireSRWLockExclusive(&outputLock);
    // Back to where the cursor was, not just below the rows: a notice may
    // have been written under them meanwhile (the interrupt's), and the next
    // line must follow it rather than overwrite it.
    platform::ConsoleScreenInfo info{};
    platform::ConsoleCoord resume{0, static_cast<int16_t>(rows.top + rows.count)};
    if (platform::GetConsoleScreenBufferInfo(console, &info) && info.cursor.y >= resume.y) resume = info.cursor;
    platform::SetConsoleCursorPosition(console, platform::ConsoleCoord{0, static_cast<int16_t>(rows.top + row)});
    WriteUnlocked(Stream::OutputStream, text);
    for (uint32_t left = room - text.length; left > 0;) {
        uint32_t piece = left < sizeof blanks ? left : sizeof blanks;
        WriteUnlocked(Stream::OutputStream, ByteSlice{blanks, piece});
        left -= piece;
    }
    platform::SetConsoleCursorPosition(console, resume);
    platform::ReleaseSRWLockExclusive(&outputLock);
}
