// Registry, file dialog and shell calls over the real Win32 API.
#include <windows.h>
// windows.h first: the dialog and shell headers need its types.
#include <commdlg.h>
#include <shlwapi.h>

#include <cstddef>

#include "platform/dialogs.h"
#include "platform/registry.h"

namespace platform {

static_assert(sizeof(OpenFileName) == sizeof(OPENFILENAMEW));
static_assert(offsetof(OpenFileName, lpstrFile) == offsetof(OPENFILENAMEW, lpstrFile));
static_assert(offsetof(OpenFileName, lpstrInitialDir) == offsetof(OPENFILENAMEW, lpstrInitialDir));
static_assert(offsetof(OpenFileName, Flags) == offsetof(OPENFILENAMEW, Flags));
static_assert(offsetof(OpenFileName, FlagsEx) == offsetof(OPENFILENAMEW, FlagsEx));

int32_t RegGetValueW(Handle key, const char16_t* subKey, const char16_t* value, uint32_t flags, uint32_t* type,
                     void* data, uint32_t* dataSize) {
    DWORD size = dataSize != nullptr ? *dataSize : 0;
    DWORD valueType = 0;
    LSTATUS status =
        ::RegGetValueW(static_cast<HKEY>(key), reinterpret_cast<LPCWSTR>(subKey), reinterpret_cast<LPCWSTR>(value),
                       flags, type != nullptr ? &valueType : nullptr, data, dataSize != nullptr ? &size : nullptr);
    if (dataSize != nullptr) *dataSize = size;
    if (type != nullptr) *type = valueType;
    return status;
}

int32_t RegSetKeyValueW(Handle key, const char16_t* subKey, const char16_t* valueName, uint32_t type, const void* data,
                        uint32_t dataSize) {
    return ::RegSetKeyValueW(static_cast<HKEY>(key), reinterpret_cast<LPCWSTR>(subKey),
                             reinterpret_cast<LPCWSTR>(valueName), type, data, dataSize);
}

namespace {

using OpenDialogFunction = BOOL(WINAPI*)(LPOPENFILENAMEW);

// comdlg32 brings the shell, the print spooler and its UI with it: most of
// what loading the program would cost, for a dialog only Alt+click opens. So
// it is loaded on that first use, from the system folder only (a library of
// that name beside the program must never be loaded into it), and kept.
// Only the user-interface thread opens the dialog.
OpenDialogFunction openDialog = nullptr;
bool openDialogTried = false;

OpenDialogFunction OpenDialog() {
    if (!openDialogTried) {
        openDialogTried = true;
        HMODULE library = ::LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        FARPROC found = library != nullptr ? ::GetProcAddress(library, "GetOpenFileNameW") : nullptr;
        // Through the generic function type, which any function pointer may
        // be cast to and from.
        openDialog = reinterpret_cast<OpenDialogFunction>(reinterpret_cast<void (*)()>(found));
    }
    return openDialog;
}

}  // namespace

// Without the library the dialog cannot open: the same as a dialog cancelled.
bool GetOpenFileNameW(OpenFileName* dialog) {
    OpenDialogFunction open = OpenDialog();
    return open != nullptr && open(reinterpret_cast<OPENFILENAMEW*>(dialog)) != FALSE;
}

const char16_t* PathFindFileNameW(const char16_t* path) {
    return reinterpret_cast<const char16_t*>(::PathFindFileNameW(reinterpret_cast<LPCWSTR>(path)));
}

}  // namespace platform
