// The common file dialog and the shell's file-name finder.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling, which <windows.h> makes macros
// of: a file that needs both includes this header first, and its own file
// in platform/win32/ checks each value against Win32's (seam_constants.h).

namespace platform {

enum : uint32_t {
    OFN_FILEMUSTEXIST = 0x1000,
};

// Laid out exactly like OPENFILENAMEW, so its size is the platform's own
// (152 bytes on x64, 88 on x86).
struct OpenFileName {
    uint32_t lStructSize;
    Handle hwndOwner;
    Handle hInstance;
    const char16_t* lpstrFilter;
    char16_t* lpstrCustomFilter;
    uint32_t nMaxCustFilter;
    uint32_t nFilterIndex;
    char16_t* lpstrFile;
    uint32_t nMaxFile;
    char16_t* lpstrFileTitle;
    uint32_t nMaxFileTitle;
    const char16_t* lpstrInitialDir;
    const char16_t* lpstrTitle;
    uint32_t Flags;
    uint16_t nFileOffset;
    uint16_t nFileExtension;
    const char16_t* lpstrDefExt;
    intptr_t lCustData;
    void* lpfnHook;
    const char16_t* lpTemplateName;
    void* pvReserved;
    uint32_t dwReserved;
    uint32_t FlagsEx;
};

// Non-zero when a file was chosen; its full path is then in lpstrFile.
bool GetOpenFileNameW(OpenFileName* dialog);

// The position of the file name within a full path.
const char16_t* PathFindFileNameW(const char16_t* path);

}  // namespace platform
