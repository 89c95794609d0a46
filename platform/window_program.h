// What the window program needs of itself and the system: its module and the
// path of its file, its version resource read into a caller's block, a system
// library loaded (from the system folder only) and an export found in it,
// and the end of the process. Every call is synchronous; a failure is
// reported in the result (none, false or 0).
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling, which <windows.h> makes macros
// of: a file that needs both includes this header first, and its own file
// in platform/win32/ checks each value against Win32's (seam_constants.h).

namespace platform {

// The module of the program itself when `name` is null.
Handle GetModuleHandleW(const char16_t* name);
// The units written, without the terminating 0; 0 on failure.
uint32_t GetModuleFileNameW(Handle module, char16_t* buffer, uint32_t size);
[[noreturn]] void ExitProcess(uint32_t exitCode);

// Optional system libraries, loaded once and never freed. LoadLibraryExW's
// `file` is reserved and must be null. GetProcAddress finds an export by name
// or by ordinal (see ExportOrdinal); null when absent.
enum : uint32_t {
    LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800,  // the system folder only
};
Handle LoadLibraryExW(const char16_t* name, Handle file, uint32_t flags);
void* GetProcAddress(Handle module, const char* name);
inline const char* ExportOrdinal(uint16_t ordinal) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(ordinal));
}

// VS_FIXEDFILEINFO.
struct FixedFileInfo {
    MV_DWORD dwSignature;
    MV_DWORD dwStrucVersion;
    MV_DWORD dwFileVersionMS;
    MV_DWORD dwFileVersionLS;
    MV_DWORD dwProductVersionMS;
    MV_DWORD dwProductVersionLS;
    MV_DWORD dwFileFlagsMask;
    MV_DWORD dwFileFlags;
    MV_DWORD dwFileOS;
    MV_DWORD dwFileType;
    MV_DWORD dwFileSubtype;
    MV_DWORD dwFileDateMS;
    MV_DWORD dwFileDateLS;
};

// The version resource of a file: its size in bytes (0: none), its block,
// and values looked up in the block. For "\VarFileInfo\Translation" the
// length counts bytes, for a string the characters with the terminating 0,
// and "\" gives the FixedFileInfo.
uint32_t GetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle);
bool GetFileVersionInfoW(const char16_t* path, uint32_t handle, uint32_t size, void* data);
bool VerQueryValueW(const void* block, const char16_t* subBlock, void** value, uint32_t* length);

}  // namespace platform
