// The console seam over a terminal and POSIX: the standard handles as file
// descriptors, a terminal's cursor moved with ANSI sequences, and Ctrl+C
// (SIGINT), SIGTERM and SIGHUP handed to the handlers on a thread of their
// own, as Windows calls them.
#include "platform/console.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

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
    if (::pipe(signalPipe) != 0) return Fail(Win32FromErrno(errno));
    // Not handed on to a program this one starts.
    for (int end : signalPipe) ::fcntl(end, F_SETFD, FD_CLOEXEC);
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
    int descriptor = DescriptorOf(file);
    if (overlapped != nullptr) {
        // At the offset it gives, in one call, as the update history needs:
        // what a full disk left unwritten is the caller's to undo.
        if (descriptor < 0) return false;
        off_t at = static_cast<off_t>(uint64_t{overlapped->offsetHigh} << 32 | overlapped->offset);
        ssize_t done = -1;
        do {
            done = ::pwrite(descriptor, buffer, bytesToWrite, at);
        } while (done < 0 && errno == EINTR);
        if (done < 0) return Fail(Win32FromErrno(errno));
        if (bytesWritten != nullptr) *bytesWritten = static_cast<uint32_t>(done);
        overlapped->internalHigh = static_cast<uintptr_t>(done);
        return true;
    }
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
