// The kernel seam over the real Win32 calls; nothing more than the call.
#include "platform/kernel.h"
#include "platform/win32/seam_constants.h"

// The seam's constants, checked against Win32's (seam_constants.h).
// clang-format off
#define MV_KERNEL_CONSTANTS(X) \
    X(ERROR_SUCCESS) \
    X(ERROR_FILE_NOT_FOUND) \
    X(ERROR_PATH_NOT_FOUND) \
    X(ERROR_ACCESS_DENIED) \
    X(ERROR_INVALID_HANDLE) \
    X(ERROR_NOT_ENOUGH_MEMORY) \
    X(ERROR_GEN_FAILURE) \
    X(ERROR_INVALID_PARAMETER) \
    X(ERROR_SEM_TIMEOUT) \
    X(ERROR_INSUFFICIENT_BUFFER) \
    X(ERROR_NO_MORE_ITEMS) \
    X(ERROR_DEVICE_NOT_CONNECTED) \
    X(GENERIC_READ) \
    X(GENERIC_WRITE) \
    X(FILE_SHARE_READ) \
    X(FILE_SHARE_WRITE) \
    X(OPEN_EXISTING) \
    X(CREATE_ALWAYS) \
    X(FILE_ATTRIBUTE_NORMAL) \
    X(FILE_FLAG_OVERLAPPED) \
    X(WAIT_OBJECT_0) \
    X(WAIT_TIMEOUT) \
    X(WAIT_FAILED) \
    X(INFINITE) \
    X(FILE_ATTRIBUTE_DIRECTORY) \
    X(INVALID_FILE_ATTRIBUTES) \
    X(FILE_TYPE_UNKNOWN) \
    X(FILE_TYPE_DISK) \
    X(FILE_TYPE_CHAR) \
    X(FILE_TYPE_PIPE)
// clang-format on

MV_CAPTURE_SEAM_VALUES(MV_KERNEL_CONSTANTS)

#include <windows.h>

MV_CHECK_WIN32_VALUES(MV_KERNEL_CONSTANTS, "a kernel constant differs from its Win32 value")

#include <type_traits>

namespace platform {

// Calls taking an Overlapped cast it to OVERLAPPED, and the system writes its results there.
static_assert(sizeof(Overlapped) == sizeof(OVERLAPPED));

namespace {
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
}  // namespace

// Read this straight after the call that failed, as a later Win32 call may overwrite the number.
// The wrappers here make no further Win32 call after the real one, so its error survives them.
uint32_t GetLastError() { return ::GetLastError(); }

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, void* securityAttributes, uint32_t creation,
                   uint32_t flags, Handle templateFile) {
    // Failure comes back as INVALID_HANDLE_VALUE, not as null, and is passed on unchanged.
    return ::CreateFileW(Wide(path), access, share, static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes), creation,
                         flags, templateFile);
}

bool CloseHandle(Handle handle) { return ::CloseHandle(handle) != FALSE; }

bool GetFileSizeEx(Handle file, int64_t* size) {
    LARGE_INTEGER value{};
    // On failure `size` keeps what the caller had in it, unlike the counters below, which write
    // their output either way.
    if (!::GetFileSizeEx(file, &value)) return false;
    *size = value.QuadPart;
    return true;
}

// At the end of a file this succeeds with a count of 0, so true alone does not mean data arrived.
// An overlapped read still under way returns false with ERROR_IO_PENDING as the last error.
bool ReadFile(Handle file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead, Overlapped* overlapped) {
    DWORD read = 0;
    BOOL ok = ::ReadFile(file, buffer, bytesToRead, &read, reinterpret_cast<OVERLAPPED*>(overlapped));
    if (bytesRead != nullptr) *bytesRead = read;
    return ok != FALSE;
}

uint32_t GetFileType(Handle file) { return ::GetFileType(file); }

// Failure is INVALID_FILE_ATTRIBUTES, which has all bits set. Compare against it before testing
// FILE_ATTRIBUTE_DIRECTORY, or a missing path looks like a folder.
uint32_t GetFileAttributesW(const char16_t* path) { return ::GetFileAttributesW(Wide(path)); }

static_assert(sizeof(FileInformation) == sizeof(BY_HANDLE_FILE_INFORMATION));
bool GetFileInformationByHandle(Handle file, FileInformation* information) {
    return ::GetFileInformationByHandle(file, reinterpret_cast<BY_HANDLE_FILE_INFORMATION*>(information)) != FALSE;
}

Handle GetProcessHeap() { return ::GetProcessHeap(); }
// Null when the memory cannot be had; HeapAlloc sets no last error for that. The block goes back
// through HeapFree with the same heap.
void* HeapAlloc(Handle heap, uint32_t flags, size_t bytes) { return ::HeapAlloc(heap, flags, bytes); }
bool HeapFree(Handle heap, uint32_t flags, void* memory) { return ::HeapFree(heap, flags, memory) != FALSE; }

Handle CreateThread(void* securityAttributes, size_t stackSize, ThreadRoutine start, void* parameter,
                    uint32_t creationFlags, uint32_t* threadId) {
    // The type must match exactly, calling convention included, as the system itself calls
    // `start`.
    static_assert(std::is_same_v<ThreadRoutine, LPTHREAD_START_ROUTINE>);
    DWORD id = 0;
    // Null on failure, and then a requested `threadId` receives 0. The caller owns the handle;
    // closing it does not end the thread.
    Handle thread = ::CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes), stackSize, start, parameter,
                                   creationFlags, threadId != nullptr ? &id : nullptr);
    if (threadId != nullptr) *threadId = id;
    return thread;
}

// Gives 0 when the whole interval has passed. An alertable sleep may end early to run a queued
// completion routine, and then gives WAIT_IO_COMPLETION.
uint32_t SleepEx(uint32_t milliseconds, bool alertable) { return ::SleepEx(milliseconds, alertable); }

static_assert(sizeof(Lock) == sizeof(SRWLOCK));
// The lock is not recursive: a thread that acquires it twice waits for itself forever. An all-zero
// Lock is an unlocked one and needs no setup or teardown.
void AcquireSRWLockExclusive(Lock* lock) { ::AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(lock)); }
void ReleaseSRWLockExclusive(Lock* lock) { ::ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(lock)); }

// Ticks from an arbitrary start, so only differences mean anything. Divide them by
// QueryPerformanceFrequency: 30,000,000 ticks at 10,000,000 a second are 3 seconds.
bool QueryPerformanceCounter(int64_t* count) {
    LARGE_INTEGER value{};
    BOOL ok = ::QueryPerformanceCounter(&value);
    *count = value.QuadPart;
    return ok != FALSE;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
    LARGE_INTEGER value{};
    BOOL ok = ::QueryPerformanceFrequency(&value);
    *frequency = value.QuadPart;
    return ok != FALSE;
}

// UTC in steps of 100 nanoseconds. This clock can be set back, so intervals belong to
// QueryPerformanceCounter.
void GetSystemTimeAsFileTime(FileTime* time) {
    static_assert(sizeof(FileTime) == sizeof(FILETIME));
    ::GetSystemTimeAsFileTime(reinterpret_cast<FILETIME*>(time));
}

}  // namespace platform
