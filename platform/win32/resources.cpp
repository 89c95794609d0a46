// The resource seam over the real Win32 calls; nothing more than the call.
#include "platform/resources.h"

#include <windows.h>

namespace platform {

Handle FindResourceW(Handle module, const char16_t* name, const char16_t* type) {
    return ::FindResourceW(static_cast<HMODULE>(module), reinterpret_cast<LPCWSTR>(name),
                           reinterpret_cast<LPCWSTR>(type));
}

Handle LoadResource(Handle module, Handle resource) {
    return ::LoadResource(static_cast<HMODULE>(module), static_cast<HRSRC>(resource));
}

void* LockResource(Handle loaded) { return ::LockResource(static_cast<HGLOBAL>(loaded)); }

uint32_t SizeofResource(Handle module, Handle resource) {
    return ::SizeofResource(static_cast<HMODULE>(module), static_cast<HRSRC>(resource));
}

}  // namespace platform
