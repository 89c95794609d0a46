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
    LSTATUS status = ::RegGetValueW(static_cast<HKEY>(key), reinterpret_cast<LPCWSTR>(subKey),
                                    reinterpret_cast<LPCWSTR>(value), flags, type != nullptr ? &valueType : nullptr,
                                    data, dataSize != nullptr ? &size : nullptr);
    if (dataSize != nullptr) *dataSize = size;
    if (type != nullptr) *type = valueType;
    return status;
}

int32_t RegSetKeyValueW(Handle key, const char16_t* subKey, const char16_t* valueName, uint32_t type,
                        const void* data, uint32_t dataSize) {
    return ::RegSetKeyValueW(static_cast<HKEY>(key), reinterpret_cast<LPCWSTR>(subKey),
                             reinterpret_cast<LPCWSTR>(valueName), type, data, dataSize);
}

bool GetOpenFileNameW(OpenFileName* dialog) {
    return ::GetOpenFileNameW(reinterpret_cast<OPENFILENAMEW*>(dialog)) != FALSE;
}

const char16_t* PathFindFileNameW(const char16_t* path) {
    return reinterpret_cast<const char16_t*>(::PathFindFileNameW(reinterpret_cast<LPCWSTR>(path)));
}

}  // namespace platform
