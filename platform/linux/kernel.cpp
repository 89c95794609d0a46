// The kernel seam over POSIX: regular files, the heap over malloc, threads
// over pthreads, sleeping and the monotonic clock. Cards are the card port's
// (card_port.cpp), not files.
#include "platform/kernel.h"

#include "platform/file_writes.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/linux/errors.h"
#include "platform/linux/objects.h"
#include "platform/linux/standard_stream.h"

namespace platform_linux {
namespace {

constexpr uint32_t HEAP_ZERO_MEMORY = 0x00000008;

struct FileObject {
    static constexpr ObjectKind Kind = ObjectKind::File;
    Object header;
    int descriptor;
};

// What a thread and its handle share: the routine to run and whether it has
// returned. POSIX has no join with a time limit, so a wait with one waits
// for `ended` instead. Either side may go first (a handle closed on a thread
// that runs on); the last of the two frees it.
struct ThreadStart {
    platform::ThreadRoutine routine;
    void* parameter;
    bool ended;
    int holders;
};

// One lock and one condition for every thread's end: threads end seldom, and
// a waiter woken for another thread's end waits on.
pthread_mutex_t endLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t threadEnded = PTHREAD_COND_INITIALIZER;

void LetGo(ThreadStart* start) {
    pthread_mutex_lock(&endLock);
    bool last = --start->holders == 0;
    pthread_mutex_unlock(&endLock);
    if (last) std::free(start);
}

struct ThreadObject {
    static constexpr ObjectKind Kind = ObjectKind::Thread;
    Object header;
    pthread_t thread;
    ThreadStart* start;
    bool joined;  // WaitForSingleObject saw it end; it must not be detached
};

void* RunThread(void* argument) {
    auto* start = static_cast<ThreadStart*>(argument);
    start->routine(start->parameter);
    pthread_mutex_lock(&endLock);
    start->ended = true;
    pthread_cond_broadcast(&threadEnded);
    pthread_mutex_unlock(&endLock);
    LetGo(start);
    return nullptr;
}

// The one heap; any non-null value that no other handle takes would do.
char processHeap;

platform::Handle OpenFile(const char16_t* path, uint32_t access, uint32_t creation) {
    char name[PATH_MAX];
    if (!Utf8FromUtf16(path, name, sizeof name)) {
        SetLastError(platform::ERROR_INVALID_PARAMETER);
        return platform::InvalidHandle();
    }
    // Existing files are opened; a trace is made anew (CREATE_ALWAYS), with
    // the rights the user's umask leaves; the update history is made when
    // missing (OPEN_ALWAYS), for this user alone, as the folder it is in.
    // The history is opened only as itself, a regular file of this user's:
    // never through a symbolic link in its place, which could point a
    // record (written as root, under sudo) into any file of the system.
    bool make = creation == platform::OPEN_ALWAYS;
    if (creation != platform::OPEN_EXISTING && creation != platform::CREATE_ALWAYS && !make) {
        SetLastError(platform::ERROR_INVALID_PARAMETER);
        return platform::InvalidHandle();
    }
    bool reads = (access & platform::GENERIC_READ) != 0;
    bool writes = (access & platform::GENERIC_WRITE) != 0;
    int flags = (reads && writes) ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (creation == platform::CREATE_ALWAYS) flags |= O_CREAT | O_TRUNC;
    // Opened without waiting: a FIFO opened for reading would otherwise wait
    // for a writer, for ever if none comes, where Windows answers at once.
    // A regular file reads as it would have; anything else keeps the flag, so
    // that a read of it cannot hang either (GetFileType tells it apart).
    int descriptor = make ? ::open(name, flags | O_CLOEXEC | O_NONBLOCK | O_CREAT | O_NOFOLLOW, 0600)
                          : ::open(name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (descriptor < 0) {
        SetLastError(make && errno == ELOOP ? platform::ERROR_ACCESS_DENIED : Win32FromErrno(errno));
        return platform::InvalidHandle();
    }
    struct stat status;
    bool fstatFailed = ::fstat(descriptor, &status) != 0;
    int statError = errno;
    bool refused = !fstatFailed &&
                   (S_ISDIR(status.st_mode) || (make && (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())));
    if (fstatFailed || refused) {
        ::close(descriptor);
        SetLastError(refused ? platform::ERROR_ACCESS_DENIED : Win32FromErrno(statError));
        return platform::InvalidHandle();
    }
    if (S_ISREG(status.st_mode)) ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    auto* file = NewObjectOf<FileObject>();
    if (file == nullptr) {
        ::close(descriptor);
        return platform::InvalidHandle();
    }
    file->descriptor = descriptor;
    return file;
}

}  // namespace

int DescriptorOf(platform::Handle handle) {
    auto* object = static_cast<Object*>(handle);
    if (handle != nullptr && platform::IsValidHandle(handle)) {
        if (object->kind == ObjectKind::File) return reinterpret_cast<FileObject*>(object)->descriptor;
        if (object->kind == ObjectKind::Stream) return reinterpret_cast<StreamObject*>(object)->descriptor;
    }
    SetLastError(platform::ERROR_INVALID_HANDLE);
    return -1;
}

}  // namespace platform_linux

namespace platform {

using namespace platform_linux;

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t, void*, uint32_t creation, uint32_t, Handle) {
    if (path == nullptr) {
        platform_linux::SetLastError(ERROR_INVALID_PARAMETER);
        return InvalidHandle();
    }
    return OpenFile(path, access, creation);
}

bool CloseHandle(Handle handle) {
    auto* object = static_cast<Object*>(handle);
    if (handle == nullptr || !IsValidHandle(handle)) return Fail(ERROR_INVALID_HANDLE);
    switch (object->kind) {
        case ObjectKind::File: {
            int result = ::close(reinterpret_cast<FileObject*>(object)->descriptor);
            int error = errno;
            FreeObject(object);
            return result == 0 || error == EINTR ? true : Fail(Win32FromErrno(error));
        }
        case ObjectKind::Thread: {
            // The thread runs on; only the handle goes, as on Windows.
            auto* thread = reinterpret_cast<ThreadObject*>(object);
            if (!thread->joined) pthread_detach(thread->thread);
            LetGo(thread->start);
            FreeObject(object);
            return true;
        }
        case ObjectKind::Stream:
            return true;  // the standard handles stay for the life of the process
        default:
            return Fail(ERROR_INVALID_HANDLE);
    }
}

bool GetFileSizeEx(Handle file, int64_t* size) {
    auto* object = ObjectAs<FileObject>(file);
    if (object == nullptr) return false;
    struct stat status;
    if (::fstat(object->descriptor, &status) != 0) return Fail(Win32FromErrno(errno));
    *size = status.st_size;
    return true;
}

bool ReadFile(Handle file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead, Overlapped* overlapped) {
    if (bytesRead != nullptr) *bytesRead = 0;
    auto* object = ObjectAs<FileObject>(file);
    if (object == nullptr) return false;
    // Files are opened for plain reads: an OVERLAPPED only says where to
    // read from, as for a synchronous handle on Windows.
    bool positioned = overlapped != nullptr;
    off_t at = positioned ? static_cast<off_t>(uint64_t{overlapped->offsetHigh} << 32 | overlapped->offset) : 0;
    // Like ReadFile on a disk file, one call reads all that is asked, up to the end.
    uint32_t done = 0;
    while (done < bytesToRead) {
        char* into = static_cast<char*>(buffer) + done;
        ssize_t got = positioned ? ::pread(object->descriptor, into, bytesToRead - done, at + done)
                                 : ::read(object->descriptor, into, bytesToRead - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (bytesRead != nullptr) *bytesRead = done;
            return Fail(Win32FromErrno(errno));
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    if (positioned) overlapped->internalHigh = done;
    return true;
}

bool GetFileInformationByHandle(Handle file, FileInformation* information) {
    int descriptor = DescriptorOf(file);
    if (descriptor < 0) return false;
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return Fail(Win32FromErrno(errno));
    *information = FileInformation{};  // the times stay 0: nothing reads them
    information->fileAttributes =
        S_ISDIR(status.st_mode) ? uint32_t{FILE_ATTRIBUTE_DIRECTORY} : uint32_t{FILE_ATTRIBUTE_NORMAL};
    // The device and the inode name the file; the device's halves are folded
    // into the one word Windows gives a volume (its bits rarely reach the top half).
    uint64_t device = static_cast<uint64_t>(status.st_dev);
    uint64_t index = static_cast<uint64_t>(status.st_ino);
    uint64_t size = static_cast<uint64_t>(status.st_size);
    information->volumeSerialNumber = static_cast<uint32_t>(device ^ device >> 32);
    information->fileSizeHigh = static_cast<uint32_t>(size >> 32);
    information->fileSizeLow = static_cast<uint32_t>(size);
    information->numberOfLinks = static_cast<uint32_t>(status.st_nlink);
    information->fileIndexHigh = static_cast<uint32_t>(index >> 32);
    information->fileIndexLow = static_cast<uint32_t>(index);
    return true;
}

uint32_t GetFileType(Handle file) {
    int descriptor = DescriptorOf(file);
    if (descriptor < 0) return FILE_TYPE_UNKNOWN;
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        platform_linux::SetLastError(Win32FromErrno(errno));
        return FILE_TYPE_UNKNOWN;
    }
    platform_linux::SetLastError(ERROR_SUCCESS);
    if (S_ISREG(status.st_mode)) return FILE_TYPE_DISK;
    if (S_ISCHR(status.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;  // a block device: Windows opens none as a file either
}

// Only what the program reads of it: whether the path is a folder. Anything
// else that exists is a plain file, as Windows says of a file with no
// attribute set.
uint32_t GetFileAttributesW(const char16_t* path) {
    char name[PATH_MAX];
    if (path == nullptr || !Utf8FromUtf16(path, name, sizeof name)) {
        platform_linux::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat status;
    if (::stat(name, &status) != 0) {
        platform_linux::SetLastError(Win32FromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    uint32_t attributes =
        S_ISDIR(status.st_mode) ? uint32_t{FILE_ATTRIBUTE_DIRECTORY} : uint32_t{FILE_ATTRIBUTE_NORMAL};
    return attributes;
}

Handle GetProcessHeap() { return &processHeap; }

void* HeapAlloc(Handle heap, uint32_t flags, size_t bytes) {
    if (heap != &processHeap) {
        platform_linux::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // HeapAlloc of 0 bytes gives a block; malloc may not.
    size_t size = bytes == 0 ? 1 : bytes;
    void* memory = (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, size) : std::malloc(size);
    if (memory == nullptr) platform_linux::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

bool HeapFree(Handle heap, uint32_t, void* memory) {
    if (heap != &processHeap) return Fail(ERROR_INVALID_HANDLE);
    std::free(memory);
    return true;
}

Handle CreateThread(void*, size_t stackSize, ThreadRoutine start, void* parameter, uint32_t creationFlags,
                    uint32_t* threadId) {
    // Suspended starts and the other flags are not needed by the program.
    if (start == nullptr || creationFlags != 0) {
        platform_linux::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* object = NewObjectOf<ThreadObject>();
    auto* startBlock = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (object == nullptr || startBlock == nullptr) {
        if (object != nullptr) FreeObject(&object->header);
        std::free(startBlock);
        platform_linux::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    *startBlock = ThreadStart{start, parameter, false, 2};
    object->start = startBlock;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0) {
        size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attributes, stackSize < least ? least : stackSize);
    }
    int error = pthread_create(&object->thread, &attributes, RunThread, startBlock);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        std::free(startBlock);
        FreeObject(&object->header);
        platform_linux::SetLastError(Win32FromErrno(error));
        return nullptr;
    }
    static uint32_t nextThreadId = 1;
    if (threadId != nullptr) *threadId = __atomic_fetch_add(&nextThreadId, 1, __ATOMIC_RELAXED);
    return object;
}

uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds) {
    auto* thread = ObjectAs<ThreadObject>(handle);
    if (thread == nullptr) return WAIT_FAILED;
    if (thread->joined) return WAIT_OBJECT_0;
    if (milliseconds != INFINITE) {
        // The real-time clock, as pthread_cond_timedwait reads it by default:
        // the monotonic one is not selectable everywhere.
        timespec deadline{};
        ::clock_gettime(CLOCK_REALTIME, &deadline);
        int64_t nanoseconds = deadline.tv_nsec + int64_t{milliseconds % 1000} * 1000000;
        deadline.tv_sec += static_cast<time_t>(milliseconds / 1000 + nanoseconds / 1000000000);
        deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        pthread_mutex_lock(&endLock);
        int waited = 0;
        while (!thread->start->ended && waited != ETIMEDOUT) {
            waited = pthread_cond_timedwait(&threadEnded, &endLock, &deadline);
        }
        bool ended = thread->start->ended;
        pthread_mutex_unlock(&endLock);
        if (!ended) return WAIT_TIMEOUT;
    }
    // Without a limit, or once the routine has returned: the join is at most
    // the thread's last few instructions.
    int error = pthread_join(thread->thread, nullptr);
    if (error != 0) {
        platform_linux::SetLastError(Win32FromErrno(error));
        return WAIT_FAILED;
    }
    thread->joined = true;
    return WAIT_OBJECT_0;
}

uint32_t SleepEx(uint32_t milliseconds, bool) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return 0;
}

// The lock is one word: null when free, otherwise held. The update's locks
// guard a few field copies, so a waiter yields rather than parks.
void AcquireSRWLockExclusive(Lock* lock) {
    void* held = reinterpret_cast<void*>(uintptr_t{1});
    for (;;) {
        void* expected = nullptr;
        if (__atomic_compare_exchange_n(&lock->state, &expected, held, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            return;
        }
        sched_yield();
    }
}

void ReleaseSRWLockExclusive(Lock* lock) { __atomic_store_n(&lock->state, nullptr, __ATOMIC_RELEASE); }

// Nanoseconds of the monotonic clock: it never goes back, as the counter must not.
bool QueryPerformanceCounter(int64_t* count) {
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        *count = 0;
        return Fail(Win32FromErrno(errno));
    }
    *count = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
    *frequency = 1000000000;
    return true;
}

void GetSystemTimeAsFileTime(FileTime* time) {
    // The seconds from 1601 to 1970, the epochs of the two clocks.
    constexpr uint64_t UnixEpochSeconds = 11644473600u;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seconds = now.tv_sec > 0 ? static_cast<uint64_t>(now.tv_sec) : 0;
    uint64_t intervals = (seconds + UnixEpochSeconds) * 10000000u + static_cast<uint64_t>(now.tv_nsec) / 100u;
    time->lowDateTime = static_cast<uint32_t>(intervals);
    time->highDateTime = static_cast<uint32_t>(intervals >> 32);
}

}  // namespace platform
