// The registry calls the update command makes: one value under the current
// user's key, read and written.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling, which <windows.h> makes macros
// of: a file that needs both includes this header first, and its own file
// in platform/win32/ checks each value against Win32's (seam_constants.h).

namespace platform {

// HKEY_CURRENT_USER, as the predefined key value.
inline Handle CurrentUserKey() {
    return reinterpret_cast<Handle>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001)));
}

enum : uint32_t {
    REG_SZ = 1,
    RRF_RT_REG_SZ = 0x00000002,
};

// Both return the Win32 error number (LSTATUS): 0 on success.
int32_t RegGetValueW(Handle key, const char16_t* subKey, const char16_t* value, uint32_t flags, uint32_t* type,
                     void* data, uint32_t* dataSize);
int32_t RegSetKeyValueW(Handle key, const char16_t* subKey, const char16_t* valueName, uint32_t type, const void* data,
                        uint32_t dataSize);

}  // namespace platform
