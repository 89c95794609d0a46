// The kernel calls the subsystems make: last error, files, heap, threads,
// sleeping and the performance counter. Each function mirrors its Win32 call
// one for one; a failure leaves the Win32 error number for GetLastError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling; where windows.h is included
// first its macros of the same names are set aside for these declarations.
#pragma push_macro("ERROR_SUCCESS")
#undef ERROR_SUCCESS
#pragma push_macro("ERROR_FILE_NOT_FOUND")
#undef ERROR_FILE_NOT_FOUND
#pragma push_macro("ERROR_PATH_NOT_FOUND")
#undef ERROR_PATH_NOT_FOUND
#pragma push_macro("ERROR_ACCESS_DENIED")
#undef ERROR_ACCESS_DENIED
#pragma push_macro("ERROR_INVALID_HANDLE")
#undef ERROR_INVALID_HANDLE
#pragma push_macro("ERROR_NOT_ENOUGH_MEMORY")
#undef ERROR_NOT_ENOUGH_MEMORY
#pragma push_macro("ERROR_GEN_FAILURE")
#undef ERROR_GEN_FAILURE
#pragma push_macro("ERROR_INVALID_PARAMETER")
#undef ERROR_INVALID_PARAMETER
#pragma push_macro("ERROR_SEM_TIMEOUT")
#undef ERROR_SEM_TIMEOUT
#pragma push_macro("ERROR_INSUFFICIENT_BUFFER")
#undef ERROR_INSUFFICIENT_BUFFER
#pragma push_macro("ERROR_NO_MORE_ITEMS")
#undef ERROR_NO_MORE_ITEMS
#pragma push_macro("ERROR_DEVICE_NOT_CONNECTED")
#undef ERROR_DEVICE_NOT_CONNECTED
#pragma push_macro("GENERIC_READ")
#undef GENERIC_READ
#pragma push_macro("GENERIC_WRITE")
#undef GENERIC_WRITE
#pragma push_macro("FILE_SHARE_READ")
#undef FILE_SHARE_READ
#pragma push_macro("FILE_SHARE_WRITE")
#undef FILE_SHARE_WRITE
#pragma push_macro("OPEN_EXISTING")
#undef OPEN_EXISTING
#pragma push_macro("CREATE_ALWAYS")
#undef CREATE_ALWAYS
#pragma push_macro("FILE_ATTRIBUTE_NORMAL")
#undef FILE_ATTRIBUTE_NORMAL
#pragma push_macro("FILE_FLAG_OVERLAPPED")
#undef FILE_FLAG_OVERLAPPED
#pragma push_macro("FILE_ATTRIBUTE_DIRECTORY")
#undef FILE_ATTRIBUTE_DIRECTORY
#pragma push_macro("INVALID_FILE_ATTRIBUTES")
#undef INVALID_FILE_ATTRIBUTES
#pragma push_macro("FILE_TYPE_UNKNOWN")
#undef FILE_TYPE_UNKNOWN
#pragma push_macro("FILE_TYPE_DISK")
#undef FILE_TYPE_DISK
#pragma push_macro("FILE_TYPE_CHAR")
#undef FILE_TYPE_CHAR
#pragma push_macro("FILE_TYPE_PIPE")
#undef FILE_TYPE_PIPE

#pragma push_macro("WAIT_OBJECT_0")
#undef WAIT_OBJECT_0
#pragma push_macro("WAIT_TIMEOUT")
#undef WAIT_TIMEOUT
#pragma push_macro("WAIT_FAILED")
#undef WAIT_FAILED
#pragma push_macro("INFINITE")
#undef INFINITE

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

}  // namespace platform

#pragma pop_macro("ERROR_SUCCESS")
#pragma pop_macro("ERROR_FILE_NOT_FOUND")
#pragma pop_macro("ERROR_PATH_NOT_FOUND")
#pragma pop_macro("ERROR_ACCESS_DENIED")
#pragma pop_macro("ERROR_INVALID_HANDLE")
#pragma pop_macro("ERROR_NOT_ENOUGH_MEMORY")
#pragma pop_macro("ERROR_GEN_FAILURE")
#pragma pop_macro("ERROR_INVALID_PARAMETER")
#pragma pop_macro("ERROR_SEM_TIMEOUT")
#pragma pop_macro("ERROR_INSUFFICIENT_BUFFER")
#pragma pop_macro("ERROR_NO_MORE_ITEMS")
#pragma pop_macro("ERROR_DEVICE_NOT_CONNECTED")
#pragma pop_macro("GENERIC_READ")
#pragma pop_macro("GENERIC_WRITE")
#pragma pop_macro("FILE_SHARE_READ")
#pragma pop_macro("FILE_SHARE_WRITE")
#pragma pop_macro("OPEN_EXISTING")
#pragma pop_macro("CREATE_ALWAYS")
#pragma pop_macro("FILE_ATTRIBUTE_NORMAL")
#pragma pop_macro("FILE_FLAG_OVERLAPPED")
#pragma pop_macro("FILE_ATTRIBUTE_DIRECTORY")
#pragma pop_macro("INVALID_FILE_ATTRIBUTES")
#pragma pop_macro("FILE_TYPE_UNKNOWN")
#pragma pop_macro("FILE_TYPE_DISK")
#pragma pop_macro("FILE_TYPE_CHAR")
#pragma pop_macro("FILE_TYPE_PIPE")
#pragma pop_macro("WAIT_OBJECT_0")
#pragma pop_macro("WAIT_TIMEOUT")
#pragma pop_macro("WAIT_FAILED")
#pragma pop_macro("INFINITE")
