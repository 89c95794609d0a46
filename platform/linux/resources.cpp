// The resource seam over the resources linked into the program: a resource
// handle and its loaded handle are both the table entry, as nothing is ever
// unloaded.
#include "platform/resources.h"

#include "platform/linux/embedded_resources.h"
#include "platform/linux/errors.h"

namespace platform {

namespace {

// Windows' own error numbers, so callers see the codes they would get there.
constexpr uint32_t ERROR_INVALID_HANDLE_NUMBER = 6;
constexpr uint32_t ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// An integer name is a small number carried in the pointer itself, never dereferenced: a pointer
// value of 0x65 means resource 101. Null counts as the integer 0.
bool IsIntegerName(const char16_t* name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }
uint16_t IntegerName(const char16_t* name) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)); }

// Accepts a handle only when it points within the embedded table, so null or a pointer to
// something else gives nullptr before any field is read. The end is exclusive.
const platform_linux::EmbeddedResource* EntryOf(Handle handle) {
    auto* entry = static_cast<const platform_linux::EmbeddedResource*>(handle);
    const platform_linux::EmbeddedResource* first = platform_linux::embeddedResources;
    if (entry < first || entry >= first + platform_linux::embeddedResourceCount) return nullptr;
    return entry;
}

}  // namespace

Handle FindResourceW(Handle module, const char16_t* name, const char16_t* type) {
    // Only the program's own module, and only integer names: all it carries.
    if (module != nullptr) {
        platform_linux::SetLastError(ERROR_INVALID_HANDLE_NUMBER);
        return nullptr;
    }
    if (!IsIntegerName(name) || !IsIntegerName(type)) {
        platform_linux::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Remembers whether any entry had the type, so that a failed search can tell an unknown type
    // from an unknown name within a known type.
    bool typeFound = false;
    for (uint32_t i = 0; i < platform_linux::embeddedResourceCount; ++i) {
        const platform_linux::EmbeddedResource& entry = platform_linux::embeddedResources[i];
        if (entry.type != IntegerName(type)) continue;
        typeFound = true;
        if (entry.id == IntegerName(name)) {
            // The table is read-only; the seam's handles are plain pointers.
            return const_cast<platform_linux::EmbeddedResource*>(&entry);
        }
    }
    platform_linux::SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

// Nothing is loaded: the handle is checked and given back, so LockResource and SizeofResource take
// the same pointer.
Handle LoadResource(Handle module, Handle resource) {
    if (module != nullptr || EntryOf(resource) == nullptr) {
        platform_linux::SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return resource;
}

// Gives the linked-in bytes themselves, not a copy. The caller must neither write to them nor free
// them; const is dropped only to fit the signature.
void* LockResource(Handle loaded) {
    const platform_linux::EmbeddedResource* entry = EntryOf(loaded);
    if (entry == nullptr) {
        platform_linux::SetLastError(ERROR_INVALID_HANDLE_NUMBER);
        return nullptr;
    }
    return const_cast<uint8_t*>(entry->bytes);
}

// The size in bytes of what LockResource points to; 0 with the error set on failure.
uint32_t SizeofResource(Handle module, Handle resource) {
    const platform_linux::EmbeddedResource* entry = EntryOf(resource);
    if (module != nullptr || entry == nullptr) {
        platform_linux::SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return entry->size;
}

}  // namespace platform
