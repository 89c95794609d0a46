// What the core needs of the kernel: the last error of the calling thread,
// files opened and read whole, memory from the process heap, threads and a
// lock, waits, and a steady clock. Every call is synchronous and keeps no
// pointer it was given past its return. A call that fails says so in its
// result (a null or invalid handle, false, 0) and leaves the error number,
// one of the ERROR_ values below where the core acts on it, for
// GetLastError, read on the same thread right after the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling, which <windows.h> makes macros
// of: a file that needs both includes this header first, and its own file
// in platform/win32/ checks each value against Win32's (seam_constants.h).

namespace platform {

// Win32 error numbers the subsystems name.
enum : uint32_t {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_GEN_FAILURE = 31,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_SEM_TIMEOUT = 121,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_DEVICE_NOT_CONNECTED = 1167,
};

// CreateFileW arguments.
enum : uint32_t {
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
    FILE_SHARE_READ = 1,
    FILE_SHARE_WRITE = 2,
    CREATE_ALWAYS = 2,  // a new file, or an existing one emptied
    OPEN_EXISTING = 3,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    FILE_FLAG_OVERLAPPED = 0x40000000u,
};

// GetFileAttributesW's answer, and the bit of a folder.
enum : uint32_t { FILE_ATTRIBUTE_DIRECTORY = 0x10, INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu };

// GetFileType's answers: a file on a disk, a character device (a console, a
// printer port), a pipe or socket, or anything else.
enum : uint32_t { FILE_TYPE_UNKNOWN = 0, FILE_TYPE_DISK = 1, FILE_TYPE_CHAR = 2, FILE_TYPE_PIPE = 3 };

// Same layout as OVERLAPPED.
struct Overlapped {
    uintptr_t internal;
    uintptr_t internalHigh;
    uint32_t offset;
    uint32_t offsetHigh;
    Handle event;
};

using ThreadRoutine = MV_DWORD(MV_WINAPI*)(void* parameter);

uint32_t GetLastError();

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, void* securityAttributes, uint32_t creation,
                   uint32_t flags, Handle templateFile);
bool CloseHandle(Handle handle);
bool GetFileSizeEx(Handle file, int64_t* size);
bool ReadFile(Handle file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead, Overlapped* overlapped);
uint32_t GetFileType(Handle file);
uint32_t GetFileAttributesW(const char16_t* path);

Handle GetProcessHeap();
void* HeapAlloc(Handle heap, uint32_t flags, size_t bytes);
bool HeapFree(Handle heap, uint32_t flags, void* memory);

Handle CreateThread(void* securityAttributes, size_t stackSize, ThreadRoutine start, void* parameter,
                    uint32_t creationFlags, uint32_t* threadId);
uint32_t SleepEx(uint32_t milliseconds, bool alertable);
// For a thread: returns once it has ended (WAIT_OBJECT_0) or the time is up.
enum : uint32_t { WAIT_OBJECT_0 = 0, WAIT_TIMEOUT = 258, WAIT_FAILED = 0xFFFFFFFFu, INFINITE = 0xFFFFFFFFu };
uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds);

// A slim reader/writer lock (SRWLOCK), used exclusively. Zero-initialised is
// unlocked, so a static one needs no constructor.
struct Lock {
    void* state;
};
void AcquireSRWLockExclusive(Lock* lock);
void ReleaseSRWLockExclusive(Lock* lock);

bool QueryPerformanceCounter(int64_t* count);
bool QueryPerformanceFrequency(int64_t* frequency);

// FILETIME: 100-nanosecond intervals since 1601-01-01, UTC, in two halves.
struct FileTime {
    uint32_t lowDateTime;
    uint32_t highDateTime;
};
// The wall clock, UTC. Only for telling a person when something happened:
// it may jump, so nothing is timed with it.
void GetSystemTimeAsFileTime(FileTime* time);

// BY_HANDLE_FILE_INFORMATION, laid out alike. A file is the same file as
// another, under whatever name, when the volume and the index agree.
struct FileInformation {
    uint32_t fileAttributes;
    FileTime creationTime;
    FileTime lastAccessTime;
    FileTime lastWriteTime;
    uint32_t volumeSerialNumber;
    uint32_t fileSizeHigh;
    uint32_t fileSizeLow;
    uint32_t numberOfLinks;
    uint32_t fileIndexHigh;
    uint32_t fileIndexLow;
};
// Of an open file, or a standard handle redirected to one (a console
// handle fails).
bool GetFileInformationByHandle(Handle file, FileInformation* information);

}  // namespace platform
