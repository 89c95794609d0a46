// The program's module, version resource, optional libraries and end over
// the real Win32 calls; nothing more than the call.
#include "platform/window_program.h"
#include "platform/win32/seam_constants.h"

// The seam's constant, checked against Win32's (seam_constants.h).
#define MV_PROGRAM_CONSTANTS(X) X(LOAD_LIBRARY_SEARCH_SYSTEM32)

// Has to stand before the include: afterwards the macro would turn
// platform::LOAD_LIBRARY_SEARCH_SYSTEM32 into platform:: followed by a number, which does not
// compile.
MV_CAPTURE_SEAM_VALUES(MV_PROGRAM_CONSTANTS)

#include <windows.h>

MV_CHECK_WIN32_VALUES(MV_PROGRAM_CONSTANTS, "a module constant differs from its Win32 value")

#include <cstddef>

namespace platform {

// Thirteen 4-byte fields, 52 bytes, with dwProductVersionLS at 20.
static_assert(sizeof(FixedFileInfo) == sizeof(VS_FIXEDFILEINFO));
static_assert(offsetof(FixedFileInfo, dwProductVersionLS) == offsetof(VS_FIXEDFILEINFO, dwProductVersionLS));

// A null name gives the program's own module. No reference is added, so the handle is not to be
// freed.
Handle GetModuleHandleW(const char16_t* name) { return ::GetModuleHandleW(reinterpret_cast<LPCWSTR>(name)); }

// size counts characters, not bytes. A result equal to size means the path was cut short; 0 means
// failure.
uint32_t GetModuleFileNameW(Handle module, char16_t* buffer, uint32_t size) {
    return ::GetModuleFileNameW(static_cast<HMODULE>(module), reinterpret_cast<LPWSTR>(buffer), size);
}

Handle LoadLibraryExW(const char16_t* name, Handle file, uint32_t flags) {
    return ::LoadLibraryExW(reinterpret_cast<LPCWSTR>(name), file, flags);
}

// Null if the export is missing; the caller casts the result to the function's true type.
void* GetProcAddress(Handle module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

uint32_t GetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle) {
    DWORD zero = 0;
    DWORD size = ::GetFileVersionInfoSizeW(reinterpret_cast<LPCWSTR>(path), handle != nullptr ? &zero : nullptr);
    // Win32 sets this value to 0; the size returned is what matters, and 0 there means no version
    // information.
    if (handle != nullptr) *handle = zero;
    return size;
}

bool GetFileVersionInfoW(const char16_t* path, uint32_t handle, uint32_t size, void* data) {
    return ::GetFileVersionInfoW(reinterpret_cast<LPCWSTR>(path), handle, size, data) != FALSE;
}

bool VerQueryValueW(const void* block, const char16_t* subBlock, void** value, uint32_t* length) {
    // length must not be null. It counts characters for a string value and bytes for the root
    // block, and stays 0 if nothing is written. The value found points into block, so block must
    // outlive it.
    UINT units = 0;
    BOOL ok = ::VerQueryValueW(block, reinterpret_cast<LPCWSTR>(subBlock), value, &units);
    *length = units;
    return ok != FALSE;
}

}  // namespace platform
