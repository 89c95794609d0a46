// The Win32 resource calls that a Windows program reads its built-in images
// with (platform/resource_images/), on its own module (module NULL). Each
// mirrors its Win32 call: a resource or loaded handle is none (nullptr) on
// failure, with the error number for GetLastError.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace platform {

// MAKEINTRESOURCEW: an integer id in the place of a resource name or type.
inline const char16_t* IntResource(uint16_t id) {
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id));
}

Handle FindResourceW(Handle module, const char16_t* name, const char16_t* type);
Handle LoadResource(Handle module, Handle resource);
// The address of the resource's bytes: read-only, valid while the module is loaded.
void* LockResource(Handle loaded);
// 0 when the size cannot be told.
uint32_t SizeofResource(Handle module, Handle resource);

}  // namespace platform
