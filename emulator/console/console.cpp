// The emulated console: a command line, two standard handles that go to a
// console screen or to redirection buffers, and the Ctrl+C handlers.
#include "emulator/console/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "emulator/internal.h"
#include "platform/command_line.h"
#include "platform/console.h"

namespace emulator {
namespace {

using internal::Guard;
using internal::StateMutex;

// Arbitrary distinct values that serve as handles. The code here only compares them and never
// dereferences them, so they must stay different from each other and from the handles
// WriteRegularFile is to receive.
platform::Handle const OutputHandle = reinterpret_cast<platform::Handle>(uintptr_t{0x5D0});
platform::Handle const ErrorHandle = reinterpret_cast<platform::Handle>(uintptr_t{0x5E0});
platform::Handle const InputHandle = reinterpret_cast<platform::Handle>(uintptr_t{0x5C0});

// All the console state, guarded by StateMutex. Reset assigns a fresh Console over it, so the
// initial values below are also what each reset returns to.
struct Console {
    std::u16string commandLine = u"mvupdate.exe";
    // False means redirected: WriteFile still captures bytes, but the calls that need a console
    // screen fail.
    bool attached = false;
    bool echo = false;
    int width = 80;
    // Captured text in the order written: WriteConsoleW adds its text as UTF-8, WriteFile adds its
    // bytes unchanged.
    std::string output;
    std::string error;
    // The screen as drawn, in UTF-16 units, shared by both output handles. A row exists only once
    // a character was put on it or below it.
    std::vector<std::u16string> rows;
    int cursorX = 0;
    int cursorY = 0;
    std::vector<platform::ConsoleHandler> handlers;
    // Blocks handed out by CommandLineToArgvW and not yet released. These are owning raw pointers,
    // so whoever drops an entry must free it.
    std::set<void*> argumentBlocks;
};

// Built on first use, so it does not depend on the initialisation order of other source files.
// Callers take StateMutex first.
Console& TheConsole() {
    static Console console;
    return console;
}

// Exists for its initialiser, which registers the reset hook at program start. The blocks are
// freed before the assignment, because replacing the set would lose the only record of them.
const int registered = [] {
    OnReset([] {
        Guard guard(StateMutex());
        for (void* block : TheConsole().argumentBlocks) std::free(block);
        TheConsole() = Console{};
    });
    return 0;
}();

// Appends UTF-16 text as UTF-8. A surrogate without its partner in the same call is not dropped
// but goes out as a three-byte sequence.
void AppendUtf8(std::string& out, const char16_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, sent below as F0
            // 9F 98 80. The extra increment skips the low half just consumed.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

// Puts one UTF-16 unit at the cursor, overwriting what stood there. After a carriage return the
// rest of the row stays: "100%", return, "5%" leaves "5%0%".
void PutOnScreen(Console& console, char16_t unit) {
    if (unit == u'\n') {
        console.cursorX = 0;
        ++console.cursorY;
        return;
    }
    if (unit == u'\r') {
        console.cursorX = 0;
        return;
    }
    // The wrap waits for the next character instead of happening when the row fills. With width
    // 80, 80 characters and a newline therefore end on the next row, without a blank row between.
    if (console.cursorX >= console.width) {  // the console wraps a full row
        console.cursorX = 0;
        ++console.cursorY;
    }
    if (console.rows.size() <= static_cast<size_t>(console.cursorY)) console.rows.resize(console.cursorY + 1);
    std::u16string& row = console.rows[console.cursorY];
    // The cursor may stand beyond the row's end after SetConsoleCursorPosition, so the gap is
    // filled with blanks.
    if (row.size() <= static_cast<size_t>(console.cursorX)) row.resize(console.cursorX + 1, u' ');
    row[console.cursorX++] = unit;
}

bool IsStandard(platform::Handle handle) { return handle == OutputHandle || handle == ErrorHandle; }

}  // namespace

void SetCommandLine(const std::u16string& commandLine) {
    Guard guard(StateMutex());
    TheConsole().commandLine = commandLine;
}

void SetConsoleAttached(bool attached) {
    Guard guard(StateMutex());
    TheConsole().attached = attached;
}

// Rows already drawn are not wrapped again; the new width counts from the next character on.
void SetConsoleWidth(int width) {
    Guard guard(StateMutex());
    TheConsole().width = width;
}

std::string StandardOutput() {
    Guard guard(StateMutex());
    return TheConsole().output;
}

std::string StandardError() {
    Guard guard(StateMutex());
    return TheConsole().error;
}

std::vector<std::string> ConsoleScreen() {
    Guard guard(StateMutex());
    std::vector<std::string> screen;
    for (const std::u16string& row : TheConsole().rows) {
        std::string line;
        AppendUtf8(line, row.data(), row.size());
        // For a row of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the whole
        // line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        screen.push_back(line);
    }
    return screen;
}

// Calls the newest handler first and stops at the first one that returns nonzero; false means none
// took the event.
bool SendConsoleEvent(uint32_t event) {
    std::vector<platform::ConsoleHandler> handlers;
    {
        // The handlers are copied so that they run without the lock held. One that adds or removes
        // handlers does not disturb this round.
        Guard guard(StateMutex());
        handlers = TheConsole().handlers;
    }
    Record(Call{"ConsoleEvent", {}, {}, 0, event, true, 0});
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        if ((*it)(event) != 0) return true;
    }
    return false;
}

// Affects WriteFile only; text sent through WriteConsoleW is not echoed.
void EchoStandardStreams(bool echo) {
    Guard guard(StateMutex());
    TheConsole().echo = echo;
}

size_t ArgumentBlocksHeld() {
    Guard guard(StateMutex());
    return TheConsole().argumentBlocks.size();
}

}  // namespace emulator

namespace platform {

using emulator::Call;
using emulator::Record;
using emulator::TheConsole;
using emulator::internal::Guard;
using emulator::internal::SetLastError;
using emulator::internal::StateMutex;

// The pointer leads into the console's own string, so it holds only until SetCommandLine or a
// reset replaces that string.
const char16_t* GetCommandLineW() {
    Guard guard(StateMutex());
    Record(Call{"GetCommandLineW", TheConsole().commandLine, {}, 0, 0, true, 0});
    return TheConsole().commandLine.c_str();
}

// The usual rules: blanks separate arguments, quotes group them, 2n
// backslashes before a quote are n backslashes, 2n+1 escape the quote.
char16_t** CommandLineToArgvW(const char16_t* commandLine, int32_t* count) {
    std::vector<std::u16string> arguments;
    std::u16string text(commandLine);
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
        if (i >= text.size()) break;
        std::u16string argument;
        bool quoted = false;
        // A blank ends the argument only outside quotes, and an unclosed quote runs to the end of
        // the text. A bare pair of quotes yields an empty argument.
        while (i < text.size() && (quoted || (text[i] != u' ' && text[i] != u'\t'))) {
            size_t slashes = 0;
            while (i < text.size() && text[i] == u'\\') ++slashes, ++i;
            if (i < text.size() && text[i] == u'"') {
                // Two backslashes and a quote give one backslash and toggle quoting; three give
                // one backslash and a literal quote.
                argument.append(slashes / 2, u'\\');
                if (slashes % 2 == 1) {
                    argument += u'"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(slashes, u'\\');
                // The test is repeated because the backslashes may have led up to the end of the
                // text or to the blank that ends this argument.
                if (i < text.size() && (quoted || (text[i] != u' ' && text[i] != u'\t'))) argument += text[i++];
            }
        }
        arguments.push_back(argument);
    }
    // One allocation holds the pointer table, its closing null and then the strings, so a single
    // LocalFree releases everything. For "a bc" with 8-byte pointers that is 3 * 8 + (2 + 3) * 2 =
    // 34 bytes.
    size_t units = 0;
    for (const auto& argument : arguments) units += argument.size() + 1;
    size_t pointers = sizeof(char16_t*) * (arguments.size() + 1);
    auto* block = static_cast<char*>(std::malloc(pointers + units * sizeof(char16_t)));
    auto** table = reinterpret_cast<char16_t**>(block);
    auto* next = reinterpret_cast<char16_t*>(block + pointers);
    for (size_t a = 0; a < arguments.size(); ++a) {
        table[a] = next;
        std::memcpy(next, arguments[a].c_str(), (arguments[a].size() + 1) * sizeof(char16_t));
        next += arguments[a].size() + 1;
    }
    table[arguments.size()] = nullptr;
    *count = static_cast<int32_t>(arguments.size());
    Guard guard(StateMutex());
    TheConsole().argumentBlocks.insert(block);
    Record(Call{"CommandLineToArgvW", commandLine, {}, 0, arguments.size(), true, 0});
    return table;
}

// Only a block still in the set is freed. A second release or a foreign pointer comes back
// unchanged with ERROR_INVALID_HANDLE, and the log shows the call as failed.
void* LocalFree(void* memory) {
    Guard guard(StateMutex());
    bool ok = TheConsole().argumentBlocks.erase(memory) == 1;
    if (ok) std::free(memory);
    Record(Call{"LocalFree", {}, {}, reinterpret_cast<uintptr_t>(memory), 0, ok, 0});
    if (!ok) SetLastError(ERROR_INVALID_HANDLE);
    return ok ? nullptr : memory;
}

// Gives the same handles whether or not a console is attached; GetConsoleMode is what tells the
// two cases apart.
Handle GetStdHandle(uint32_t which) {
    Record(Call{"GetStdHandle", {}, {}, 0, which, true, 0});
    switch (which) {
        case STD_OUTPUT_HANDLE:
            return emulator::OutputHandle;
        case STD_ERROR_HANDLE:
            return emulator::ErrorHandle;
        case STD_INPUT_HANDLE:
            return emulator::InputHandle;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return InvalidHandle();
    }
}

bool GetConsoleMode(Handle console, uint32_t* mode) {
    Guard guard(StateMutex());
    bool ok = TheConsole().attached && (emulator::IsStandard(console) || console == emulator::InputHandle);
    *mode = ok ? 3 : 0;
    if (!ok) SetLastError(ERROR_INVALID_HANDLE);
    return ok;
}

// Captures the text and draws it on the screen. The count written is in UTF-16 units, not in the
// UTF-8 bytes captured.
bool WriteConsoleW(Handle console, const char16_t* text, uint32_t length, uint32_t* written, void*) {
    Guard guard(StateMutex());
    auto& state = TheConsole();
    bool ok = state.attached && emulator::IsStandard(console);
    if (ok) {
        emulator::AppendUtf8(console == emulator::OutputHandle ? state.output : state.error, text, length);
        for (uint32_t i = 0; i < length; ++i) emulator::PutOnScreen(state, text[i]);
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    if (written != nullptr) *written = ok ? length : 0;
    return ok;
}

bool WriteFile(Handle file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten, Overlapped* overlapped) {
    // Other handles are passed on before the lock is taken here.
    if (!emulator::IsStandard(file)) {
        return emulator::internal::WriteRegularFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
    }
    // A console takes bytes too (as its code page would read them).
    Guard guard(StateMutex());
    auto& state = TheConsole();
    const char* bytes = static_cast<const char*>(buffer);
    (file == emulator::OutputHandle ? state.output : state.error).append(bytes, bytesToWrite);
    if (state.echo) std::fwrite(bytes, 1, bytesToWrite, file == emulator::OutputHandle ? stdout : stderr);
    if (state.attached) {
        for (uint32_t i = 0; i < bytesToWrite; ++i) emulator::PutOnScreen(state, static_cast<char16_t>(bytes[i]));
    }
    if (bytesWritten != nullptr) *bytesWritten = bytesToWrite;
    return true;
}

bool GetConsoleScreenBufferInfo(Handle console, ConsoleScreenInfo* info) {
    Guard guard(StateMutex());
    auto& state = TheConsole();
    if (!state.attached || !emulator::IsStandard(console)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *info = ConsoleScreenInfo{};
    info->size = ConsoleCoord{static_cast<int16_t>(state.width), 9999};
    info->cursor = ConsoleCoord{static_cast<int16_t>(state.cursorX), static_cast<int16_t>(state.cursorY)};
    // The right edge is inclusive: width 80 gives column 79.
    info->windowRight = static_cast<int16_t>(state.width - 1);
    info->windowBottom = 24;
    return true;
}

// Only moves the cursor; rows appear when something is written there. A wrong handle and a
// position out of range give the same error.
bool SetConsoleCursorPosition(Handle console, ConsoleCoord position) {
    Guard guard(StateMutex());
    auto& state = TheConsole();
    if (!state.attached || !emulator::IsStandard(console) || position.x < 0 || position.y < 0 ||
        position.x >= state.width) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    state.cursorX = position.x;
    state.cursorY = position.y;
    return true;
}

bool SetConsoleCtrlHandler(ConsoleHandler handler, bool add) {
    Guard guard(StateMutex());
    auto& handlers = TheConsole().handlers;
    if (add) {
        handlers.push_back(handler);
        return true;
    }
    // A handler added twice is listed twice and needs two removals; each takes out the earliest
    // entry left.
    auto it = std::find(handlers.begin(), handlers.end(), handler);
    if (it == handlers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    handlers.erase(it);
    return true;
}

}  // namespace platform
