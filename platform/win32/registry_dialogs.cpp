// Registry, file dialog and shell calls over the real Win32 API.
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "platform/win32/seam_constants.h"

// The seam's constants, checked against Win32's (seam_constants.h).
// clang-format off
#define MV_REGISTRY_DIALOG_CONSTANTS(X) \
    X(REG_SZ) \
    X(RRF_RT_REG_SZ) \
    X(OFN_FILEMUSTEXIST)
// clang-format on

MV_CAPTURE_SEAM_VALUES(MV_REGISTRY_DIALOG_CONSTANTS)

#include <windows.h>
// windows.h first: the dialog header needs its types.
#include <commdlg.h>

#include <cstddef>

MV_CHECK_WIN32_VALUES(MV_REGISTRY_DIALOG_CONSTANTS, "a registry or dialog constant differs from its Win32 value")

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
using FindFileNameFunction = LPWSTR(WINAPI*)(LPCWSTR);

// An export of a library the program needs only after an Alt+click, so that
// starting the window never waits for it: comdlg32 brings the shell, the
// print spooler and its UI with it, and shlwapi is wanted only for the file
// the dialog chose. Each is loaded on first use, from the system folder only
// (a library of that name beside the program must never be loaded into it),
// and kept; a failure is remembered. Only the user-interface thread opens the
// dialog and takes the chosen file apart.
struct LateExport {
    const wchar_t* library;
    const char* name;
    bool tried;
    FARPROC found;
};

LateExport openDialog = {L"comdlg32.dll", "GetOpenFileNameW", false, nullptr};
LateExport findFileName = {L"shlwapi.dll", "PathFindFileNameW", false, nullptr};

// Through the generic function type, which any function pointer may be cast
// to and from.
template <typename Function>
Function Resolve(LateExport& late) {
    if (!late.tried) {
        late.tried = true;
        HMODULE library = ::LoadLibraryExW(late.library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        late.found = library != nullptr ? ::GetProcAddress(library, late.name) : nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(late.found));
}

}  // namespace

// Without the library the dialog cannot open: the same as a dialog cancelled.
bool GetOpenFileNameW(OpenFileName* dialog) {
    auto open = Resolve<OpenDialogFunction>(openDialog);
    return open != nullptr && open(reinterpret_cast<OPENFILENAMEW*>(dialog)) != FALSE;
}

// Without the library the whole path counts as the name: no folder is
// remembered, and the next dialog opens where the system chooses.
const char16_t* PathFindFileNameW(const char16_t* path) {
    auto find = Resolve<FindFileNameFunction>(findFileName);
    if (find == nullptr) return path;
    return reinterpret_cast<const char16_t*>(find(reinterpret_cast<LPCWSTR>(path)));
}

}  // namespace platform
