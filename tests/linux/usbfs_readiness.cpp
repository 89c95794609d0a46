// libmv_usbfs_readiness.so: a preload library for a program under the
// testbed that answers poll() for the emulated usbfs nodes as usbfs does
// (ready to reap only once a request has completed, a hang-up once the
// device has left and its requests were reaped), from the table the testbed publishes
// (tests/linux/usbfs_readiness.h). Without the table it changes nothing.
// Loaded before umockdev's preload library, it sees the nodes' own paths.
//
// poll() cannot be woken by the testbed, so a poll that waits on a node
// waits in slices of at most a millisecond and looks at the table between
// them: a completion is seen within a millisecond of its time.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/linux/usbfs_readiness.h"

#include "tests/linux/preload_calls.h"

using preload::ModeOf;
using preload::Next;

namespace {

using linux_test::UsbfsReadiness;

constexpr int TrackedFiles = 4096;
constexpr int64_t SliceNs = 1000000;
// Enough for libusb's poll set: each open device and a few of its own.
constexpr nfds_t MostPolled = 512;

// The device address each open file descriptor's node has, by descriptor; 0
// for a descriptor that is not a node's.
uint32_t addressOf[TrackedFiles];

UsbfsReadiness* Table() {
    static UsbfsReadiness* table = []() -> UsbfsReadiness* {
        const char* root = std::getenv("UMOCKDEV_DIR");
        if (root == nullptr) return nullptr;
        std::string path = std::string(root) + "/" + linux_test::UsbfsReadinessFile;
        static auto open = Next<int (*)(const char*, int, ...)>("open");
        int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) return nullptr;
        void* mapped =
            ::mmap(nullptr, sizeof(UsbfsReadiness) * linux_test::UsbfsReadinessSlots, PROT_READ, MAP_SHARED, file, 0);
        static auto close = Next<int (*)(int)>("close");
        close(file);
        return mapped == MAP_FAILED ? nullptr : static_cast<UsbfsReadiness*>(mapped);
    }();
    return table;
}

// Notes the descriptor when it is a node's: /dev/bus/usb/BBB/AAA.
int Opened(int descriptor, const char* path) {
    unsigned bus = 0;
    unsigned address = 0;
    int end = 0;
    if (descriptor >= 0 && descriptor < TrackedFiles && path != nullptr &&
        std::sscanf(path, "/dev/bus/usb/%3u/%3u%n", &bus, &address, &end) == 2 && path[end] == '\0' &&
        address < linux_test::UsbfsReadinessSlots && Table() != nullptr) {
        __atomic_store_n(&addressOf[descriptor], address, __ATOMIC_RELEASE);
    }
    return descriptor;
}

uint32_t AddressOf(int descriptor) {
    if (descriptor < 0 || descriptor >= TrackedFiles) return 0;
    return __atomic_load_n(&addressOf[descriptor], __ATOMIC_ACQUIRE);
}

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static auto next = Next<int (*)(const char*, int, ...)>("open");
    return Opened(next(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static auto next = Next<int (*)(const char*, int, ...)>("open64");
    return Opened(next(path, flags, mode), path);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    return Opened(next(folder, path, flags, mode), path);
}

// What a program built with _FORTIFY_SOURCE calls (libusb does).
int __open_2(const char* path, int flags) {
    static auto next = Next<int (*)(const char*, int)>("__open_2");
    return Opened(next(path, flags), path);
}

int __open64_2(const char* path, int flags) {
    static auto next = Next<int (*)(const char*, int)>("__open64_2");
    return Opened(next(path, flags), path);
}

int close(int descriptor) {
    static auto next = Next<int (*)(int)>("close");
    if (descriptor >= 0 && descriptor < TrackedFiles) __atomic_store_n(&addressOf[descriptor], 0u, __ATOMIC_RELEASE);
    return next(descriptor);
}

int poll(pollfd* files, nfds_t count, int timeout) {
    static auto next = Next<int (*)(pollfd*, nfds_t, int)>("poll");
    UsbfsReadiness* table = Table();
    uint32_t addresses[MostPolled];
    bool any = false;
    for (nfds_t i = 0; table != nullptr && count <= MostPolled && i < count; ++i) {
        addresses[i] = AddressOf(files[i].fd);
        any = any || addresses[i] != 0;
    }
    if (!any) return next(files, count, timeout);

    const int64_t deadline = timeout < 0 ? INT64_MAX : NowNs() + int64_t{timeout} * 1000000;
    int saved[MostPolled];
    short told[MostPolled];
    for (;;) {
        // The nodes as usbfs would have them, kept out of the real poll,
        // which would find their plain files always ready.
        int64_t now = NowNs();
        int64_t nextReady = deadline;
        int ready = 0;
        for (nfds_t i = 0; i < count; ++i) {
            if (addresses[i] == 0) continue;
            const UsbfsReadiness& slot = table[addresses[i]];
            int64_t readyAt = __atomic_load_n(&slot.readyAtNs, __ATOMIC_ACQUIRE);
            short events = 0;
            if (readyAt != 0 && readyAt <= now) events |= POLLOUT | POLLWRNORM;
            if (readyAt > now && readyAt < nextReady) nextReady = readyAt;
            // As usbfs, the hang-up comes after the requests were given back.
            if (readyAt == 0 && __atomic_load_n(&slot.gone, __ATOMIC_ACQUIRE) != 0) events |= POLLERR | POLLHUP;
            told[i] = static_cast<short>(events & (files[i].events | POLLERR | POLLHUP));
            if (told[i] != 0) ++ready;
            saved[i] = files[i].fd;
            files[i].fd = -1;
        }
        int64_t wait = ready > 0 ? 0 : nextReady - now;
        if (wait > SliceNs) wait = SliceNs;
        int result = next(files, count, static_cast<int>((wait + 999999) / 1000000));
        for (nfds_t i = 0; i < count; ++i) {
            if (addresses[i] == 0) continue;
            files[i].fd = saved[i];
            files[i].revents = told[i];
        }
        if (result < 0) return result;
        if (result + ready > 0 || NowNs() >= deadline) return result + ready;
    }
}

}  // extern "C"
