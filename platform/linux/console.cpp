// The console seam over a terminal and POSIX: the command line from
// /proc/self/cmdline, the standard handles as file descriptors, a terminal's
// cursor moved with ANSI sequences, and Ctrl+C (SIGINT), SIGTERM and SIGHUP
// handed to the handlers on a thread of their own, as Windows calls them.
#include "platform/console.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/errors.h"
#include "platform/linux/objects.h"
#include "platform/linux/standard_stream.h"

namespace platform_linux {
namespace {

constexpr uint32_t ERROR_BROKEN_PIPE = 109;
constexpr uint32_t ENABLE_PROCESSED_OUTPUT = 0x0001;
constexpr uint32_t ENABLE_WRAP_AT_EOL_OUTPUT = 0x0002;

StreamObject streams[3] = {
    {{ObjectKind::Stream}, 0},
    {{ObjectKind::Stream}, 1},
    {{ObjectKind::Stream}, 2},
};

// --- Writing --------------------------------------------------------------------

bool WriteAll(int descriptor, const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t done = ::write(descriptor, at, count);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return Fail(errno == EPIPE ? ERROR_BROKEN_PIPE : Win32FromErrno(errno));
        at += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

// Where the terminal's cursor stands, counted from the program's first
// output: rows written so far and the column in the row. A terminal cannot
// be asked without reading its input, so the cursor is followed instead;
// standard output and error on one terminal share it, as on a console.
struct Cursor {
    int32_t x;
    int32_t y;
};
Cursor cursor;
platform::Lock cursorLock;

int16_t Clamp(int32_t value) { return static_cast<int16_t>(value > 0x7FFF ? 0x7FFF : value); }

int32_t TerminalWidth(int descriptor) {
    winsize size{};
    if (::ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

void Follow(const char* bytes, size_t count, int32_t width) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            cursor.x = 0;
            ++cursor.y;
        } else if (byte == '\r') {
            cursor.x = 0;
        } else if ((byte & 0xC0) != 0x80) {  // one column for each character, not each byte
            if (cursor.x >= width) {
                cursor.x = 0;
                ++cursor.y;
            }
            ++cursor.x;
        }
    }
}

// --- The command line ---------------------------------------------------------------

// Appends one argument quoted so that CommandLineToArgvW gives it back as it was.
void AppendQuoted(char16_t* out, size_t* used, size_t capacity, const char16_t* argument, size_t length) {
    auto put = [&](char16_t unit) {
        if (*used + 1 < capacity) out[(*used)++] = unit;
    };
    bool plain = length > 0;
    for (size_t i = 0; i < length; ++i) {
        if (argument[i] == u' ' || argument[i] == u'\t' || argument[i] == u'"') plain = false;
    }
    if (plain) {
        for (size_t i = 0; i < length; ++i) put(argument[i]);
        return;
    }
    put(u'"');
    size_t backslashes = 0;
    for (size_t i = 0; i < length; ++i) {
        if (argument[i] == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes double only before a quote.
        for (size_t b = 0; b < (argument[i] == u'"' ? 2 * backslashes + 1 : backslashes); ++b) put(u'\\');
        backslashes = 0;
        put(argument[i]);
    }
    for (size_t b = 0; b < 2 * backslashes; ++b) put(u'\\');
    put(u'"');
}

// Decodes UTF-8 into `out`; gives the units. A byte that is no part of
// UTF-8 (a file name made in another encoding) becomes the lone surrogate
// U+DC00 + byte, not U+FFFD: U+FFFD is a character a file name may hold, so
// "fw\xFF.mvpk" would open the file whose name holds U+FFFD (EF BF BD), another
// file. A lone surrogate names no file (Utf8FromUtf16 refuses it) and matches
// no value, so such an argument is refused, never read as another.
size_t Utf16Of(const unsigned char* bytes, size_t count, char16_t* out) {
    size_t units = 0;
    for (size_t i = 0; i < count;) {
        unsigned char lead = bytes[i];
        uint32_t code = 0xDC00u + lead;
        size_t size = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        bool whole = size != 0 && i + size <= count;
        for (size_t k = 1; whole && k < size; ++k) whole = (bytes[i + k] & 0xC0) == 0x80;
        if (whole) {
            code = size == 1 ? lead : lead & (0x7F >> size);
            for (size_t k = 1; k < size; ++k) code = code << 6 | (bytes[i + k] & 0x3F);
            bool shortest = size == 1 || (size == 2 && code >= 0x80) || (size == 3 && code >= 0x800) ||
                            (size == 4 && code >= 0x10000 && code <= 0x10FFFF);
            if (!shortest || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xDC00u + lead;
                size = 1;  // the bytes after the lead are read again on their own
            }
            i += size;
        } else {
            ++i;
        }
        if (code >= 0x10000) {
            out[units++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out[units++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out[units++] = static_cast<char16_t>(code);
        }
    }
    return units;
}

constexpr size_t CommandLineUnits = 32768;  // a Windows command line's limit
char16_t commandLine[CommandLineUnits];
bool commandLineRead = false;

// The program's arguments, as the kernel keeps them, quoted into one line.
void ReadCommandLine() {
    int descriptor = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    static unsigned char raw[CommandLineUnits];
    size_t length = 0;
    if (descriptor >= 0) {
        for (ssize_t got; length < sizeof raw && (got = ::read(descriptor, raw + length, sizeof raw - length)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            length += static_cast<size_t>(got);
        }
        ::close(descriptor);
    }
    static char16_t argument[CommandLineUnits];
    size_t used = 0;
    for (size_t start = 0; start < length;) {
        size_t end = start;
        while (end < length && raw[end] != 0) ++end;
        if (used > 0 && used + 1 < CommandLineUnits) commandLine[used++] = u' ';
        size_t units = Utf16Of(raw + start, end - start, argument);
        AppendQuoted(commandLine, &used, CommandLineUnits, argument, units);
        start = end + 1;
    }
    commandLine[used] = 0;
}

// --- Ctrl+C ---------------------------------------------------------------------

constexpr int MaxHandlers = 8;
platform::ConsoleHandler handlers[MaxHandlers];
int handlerCount = 0;
platform::Lock handlerLock;
int signalPipe[2] = {-1, -1};

// Ctrl+C is Windows' Ctrl+C; a request to end (SIGTERM, as kill and
// systemd send it) and the terminal going away (SIGHUP) are the console
// being closed.
constexpr int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

uint32_t EventOf(int number) { return number == SIGINT ? platform::CTRL_C_EVENT : platform::CTRL_CLOSE_EVENT; }

void OnSignal(int number) {
    int saved = errno;
    unsigned char signal = static_cast<unsigned char>(number);
    ssize_t ignored = ::write(signalPipe[1], &signal, 1);
    (void)ignored;
    errno = saved;
}

// Each signal reaches the handlers here, outside the signal handler, last
// added first; when none takes it, the signal does what it does by default.
void* WatchSignals(void*) {
    for (;;) {
        unsigned char number = 0;
        ssize_t got = ::read(signalPipe[0], &number, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return nullptr;
        uint32_t event = EventOf(number);
        bool handled = false;
        platform::AcquireSRWLockExclusive(&handlerLock);
        platform::ConsoleHandler snapshot[MaxHandlers];
        int count = handlerCount;
        for (int i = 0; i < count; ++i) snapshot[i] = handlers[i];
        platform::ReleaseSRWLockExclusive(&handlerLock);
        for (int i = count - 1; i >= 0 && !handled; --i) handled = snapshot[i](event) != 0;
        if (!handled) {
            ::signal(number, SIG_DFL);
            ::raise(number);
        }
    }
}

bool StartWatching() {
    if (signalPipe[0] >= 0) return true;
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) return Fail(Win32FromErrno(errno));
    pthread_t watcher;
    int error = pthread_create(&watcher, nullptr, WatchSignals, nullptr);
    if (error != 0) return Fail(Win32FromErrno(error));
    pthread_detach(watcher);
    return true;
}

void Catch(bool catching) {
    struct sigaction action {};
    action.sa_handler = catching ? OnSignal : SIG_DFL;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : CaughtSignals) ::sigaction(number, &action, nullptr);
}

}  // namespace
}  // namespace platform_linux

namespace platform {

using namespace platform_linux;

const char16_t* GetCommandLineW() {
    if (!__atomic_exchange_n(&commandLineRead, true, __ATOMIC_ACQ_REL)) ReadCommandLine();
    return commandLine;
}

char16_t** CommandLineToArgvW(const char16_t* line, int32_t* count) {
    if (line == nullptr || count == nullptr) {
        platform_linux::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t length = 0;
    while (line[length] != 0) ++length;
    // Room for every argument's pointer and its text: never more than one
    // argument per unit, never more units than the line has.
    size_t slots = length / 2 + 2;
    auto* block = static_cast<char16_t**>(std::malloc(slots * sizeof(char16_t*) + (length + slots) * sizeof(char16_t)));
    if (block == nullptr) {
        platform_linux::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    char16_t* text = reinterpret_cast<char16_t*>(block + slots);
    int32_t found = 0;
    size_t at = 0;
    // The program's name ends at the first blank, or is quoted without escapes.
    block[found++] = text;
    if (line[at] == u'"') {
        for (++at; line[at] != 0 && line[at] != u'"'; ++at) *text++ = line[at];
        if (line[at] == u'"') ++at;
    } else {
        for (; line[at] != 0 && line[at] != u' ' && line[at] != u'\t'; ++at) *text++ = line[at];
    }
    *text++ = 0;
    for (;;) {
        while (line[at] == u' ' || line[at] == u'\t') ++at;
        if (line[at] == 0) break;
        block[found++] = text;
        bool quoted = false;
        while (line[at] != 0 && (quoted || (line[at] != u' ' && line[at] != u'\t'))) {
            size_t backslashes = 0;
            while (line[at] == u'\\') {
                ++backslashes;
                ++at;
            }
            if (line[at] == u'"') {
                for (size_t b = 0; b < backslashes / 2; ++b) *text++ = u'\\';
                if (backslashes % 2 == 1) {
                    *text++ = u'"';
                } else if (quoted && line[at + 1] == u'"') {
                    *text++ = u'"';  // "" within quotes is one quote
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                for (size_t b = 0; b < backslashes; ++b) *text++ = u'\\';
                if (line[at] != 0 && (quoted || (line[at] != u' ' && line[at] != u'\t'))) *text++ = line[at++];
            }
        }
        *text++ = 0;
    }
    block[found] = nullptr;
    *count = found;
    return block;
}

void* LocalFree(void* memory) {
    std::free(memory);
    return nullptr;
}

Handle GetStdHandle(uint32_t which) {
    switch (which) {
        case STD_INPUT_HANDLE:
            return &streams[0];
        case STD_OUTPUT_HANDLE:
            return &streams[1];
        case STD_ERROR_HANDLE:
            return &streams[2];
        default:
            platform_linux::SetLastError(ERROR_INVALID_HANDLE);
            return InvalidHandle();
    }
}

bool GetConsoleMode(Handle console, uint32_t* mode) {
    auto* stream = ObjectAs<StreamObject>(console);
    if (stream == nullptr) return false;
    if (::isatty(stream->descriptor) != 1) return Fail(ERROR_INVALID_HANDLE);  // as for a redirected handle
    if (mode != nullptr) *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return true;
}

bool WriteConsoleW(Handle console, const char16_t* text, uint32_t length, uint32_t* written, void*) {
    if (written != nullptr) *written = 0;
    auto* stream = ObjectAs<StreamObject>(console);
    if (stream == nullptr) return false;
    if (::isatty(stream->descriptor) != 1) return Fail(ERROR_INVALID_HANDLE);
    int32_t width = TerminalWidth(stream->descriptor);
    char bytes[1024];
    uint32_t done = 0;
    bool ok = true;
    AcquireSRWLockExclusive(&cursorLock);
    while (ok && done < length) {
        size_t used = 0;
        while (done < length && used + 4 <= sizeof bytes) {
            size_t units = 0;
            used += Utf8Of(text + done, length - done, &units, bytes + used);
            done += units;
        }
        ok = WriteAll(stream->descriptor, bytes, used);
        if (ok) Follow(bytes, used, width);
    }
    ReleaseSRWLockExclusive(&cursorLock);
    if (ok && written != nullptr) *written = length;
    return ok;
}

bool WriteFile(Handle file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten, Overlapped* overlapped) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    int descriptor = DescriptorOf(file);
    if (descriptor < 0) return false;
    if (!WriteAll(descriptor, buffer, bytesToWrite)) return false;
    if (bytesWritten != nullptr) *bytesWritten = bytesToWrite;
    return true;
}

bool GetConsoleScreenBufferInfo(Handle console, ConsoleScreenInfo* info) {
    auto* stream = ObjectAs<StreamObject>(console);
    if (stream == nullptr) return false;
    if (::isatty(stream->descriptor) != 1 || info == nullptr) return Fail(ERROR_INVALID_HANDLE);
    winsize size{};
    if (::ioctl(stream->descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        size.ws_col = 80;
        size.ws_row = 24;
    }
    AcquireSRWLockExclusive(&cursorLock);
    Cursor now = cursor;
    ReleaseSRWLockExclusive(&cursorLock);
    *info = ConsoleScreenInfo{};
    info->size = ConsoleCoord{Clamp(size.ws_col), Clamp(now.y + size.ws_row)};
    info->cursor = ConsoleCoord{Clamp(now.x), Clamp(now.y)};
    info->windowRight = Clamp(size.ws_col - 1);
    info->windowTop = Clamp(now.y >= size.ws_row ? now.y - size.ws_row + 1 : 0);
    info->windowBottom = Clamp(info->windowTop + size.ws_row - 1);
    info->maximumWindowSize = ConsoleCoord{Clamp(size.ws_col), Clamp(size.ws_row)};
    return true;
}

bool SetConsoleCursorPosition(Handle console, ConsoleCoord position) {
    auto* stream = ObjectAs<StreamObject>(console);
    if (stream == nullptr) return false;
    if (::isatty(stream->descriptor) != 1 || position.x < 0 || position.y < 0) return Fail(ERROR_INVALID_PARAMETER);
    // Relative moves: the rows above stay where they are when the terminal scrolls.
    char sequence[48];
    size_t used = 0;
    auto number = [&](int32_t value, char final) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        sequence[used++] = '\x1b';
        sequence[used++] = '[';
        while (count > 0) sequence[used++] = digits[--count];
        sequence[used++] = final;
    };
    AcquireSRWLockExclusive(&cursorLock);
    sequence[used++] = '\r';
    if (position.y < cursor.y) number(cursor.y - position.y, 'A');
    if (position.y > cursor.y) number(position.y - cursor.y, 'B');
    if (position.x > 0) number(position.x, 'C');
    bool ok = WriteAll(stream->descriptor, sequence, used);
    if (ok) cursor = Cursor{position.x, position.y};
    ReleaseSRWLockExclusive(&cursorLock);
    return ok;
}

bool SetConsoleCtrlHandler(ConsoleHandler handler, bool add) {
    if (handler == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    AcquireSRWLockExclusive(&handlerLock);
    bool ok = true;
    if (add) {
        ok = handlerCount < MaxHandlers && StartWatching();
        if (ok) handlers[handlerCount++] = handler;
    } else {
        int at = handlerCount - 1;
        while (at >= 0 && handlers[at] != handler) --at;
        ok = at >= 0;
        for (int i = at; ok && i + 1 < handlerCount; ++i) handlers[i] = handlers[i + 1];
        if (ok) --handlerCount;
    }
    // Without a handler, Ctrl+C ends the program at once, as it would anyway.
    if (ok) Catch(handlerCount > 0);
    ReleaseSRWLockExclusive(&handlerLock);
    if (!ok) platform_linux::SetLastError(ERROR_INVALID_PARAMETER);
    return ok;
}

}  // namespace platform
