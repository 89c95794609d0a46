// Handles and calling conventions of the platform seam, without Windows headers.
#pragma once

#include <cstdint>

namespace platform {

// HANDLE, HDEVINFO, WINUSB_INTERFACE_HANDLE, HWND, HMODULE, ...: all opaque pointers.
using Handle = void*;

// The all-bits-set value that marks a handle that is not held
// (INVALID_HANDLE_VALUE for files and device information sets).
inline Handle InvalidHandle() { return reinterpret_cast<Handle>(~uintptr_t{0}); }
inline bool IsValidHandle(Handle handle) { return handle != InvalidHandle(); }

}  // namespace platform

// WINAPI: stdcall on 32-bit Windows, the default elsewhere. MV_DWORD is DWORD's
// own type on Windows, so seam callbacks match their Win32 types exactly.
#if defined(_WIN32) && !defined(_WIN64)
#define MV_WINAPI __attribute__((stdcall))
#else
#define MV_WINAPI
#endif

#if defined(_WIN32)
using MV_DWORD = unsigned long;
#else
using MV_DWORD = uint32_t;
#endif
