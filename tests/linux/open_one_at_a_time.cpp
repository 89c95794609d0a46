// A preload library for the Linux tests, loaded before umockdev's: it makes
// the process open and close files one at a time. umockdev's preload library
// keeps its table of emulated device files without a lock, so two threads
// opening cards at once (as mvupdate asks every card at once) could lose one
// of the two entries, and that card's next ioctl went to the placeholder
// file and failed with ENOTTY. A fault of the testbed, not of the program,
// which real device files do not have; with the opens and closes in single
// file it cannot arise.
#include <fcntl.h>
#include <pthread.h>

#include <cstdarg>

#include "tests/linux/preload_calls.h"

using preload::ModeOf;
using preload::Next;

namespace {

pthread_mutex_t fileLock = PTHREAD_MUTEX_INITIALIZER;

struct Held {
    Held() { pthread_mutex_lock(&fileLock); }
    ~Held() { pthread_mutex_unlock(&fileLock); }
};

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static auto next = Next<int (*)(const char*, int, ...)>("open");
    Held held;
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static auto next = Next<int (*)(const char*, int, ...)>("open64");
    Held held;
    return next(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    Held held;
    return next(folder, path, flags, mode);
}

// What a program built with _FORTIFY_SOURCE calls (libusb does).
int __open_2(const char* path, int flags) {
    static auto next = Next<int (*)(const char*, int)>("__open_2");
    Held held;
    return next(path, flags);
}

int __open64_2(const char* path, int flags) {
    static auto next = Next<int (*)(const char*, int)>("__open64_2");
    Held held;
    return next(path, flags);
}

int close(int descriptor) {
    static auto next = Next<int (*)(int)>("close");
    Held held;
    return next(descriptor);
}

}  // extern "C"
