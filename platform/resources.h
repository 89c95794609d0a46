// What the built-in images are read with on Windows
// (platform/resource_images/): a resource of the program's own module (module
// none) found by type and id, its bytes and its size. The bytes are the
// program's, read-only, valid for the life of the process and never
// released. A resource that is not there, or cannot be loaded, gives none
// (nullptr), with the error number for GetLastError.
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
