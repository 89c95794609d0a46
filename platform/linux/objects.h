// What stands behind a handle of the Linux platform: one heap block per
// object, headed by its kind, so CloseHandle and each call can tell what it
// was given and refuse the wrong kind with ERROR_INVALID_HANDLE.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handles.h"

namespace platform_linux {

enum class ObjectKind : uint32_t {
    File = 0x4D560001,  // a regular file
    Thread,
    Stream,  // a standard handle (GetStdHandle): never released
    Closed,  // released; a handle used after its release is refused
};

struct Object {
    ObjectKind kind;
};

// A zeroed object of `bytes` (at least sizeof(Object)), or null with
// ERROR_NOT_ENOUGH_MEMORY left for GetLastError.
Object* NewObject(ObjectKind kind, size_t bytes);
void FreeObject(Object* object);

// The object behind `handle` when it is of `kind`; null otherwise, with
// ERROR_INVALID_HANDLE left for GetLastError.
Object* ObjectOf(platform::Handle handle, ObjectKind kind);

template <typename T>
T* ObjectAs(platform::Handle handle) {
    return reinterpret_cast<T*>(ObjectOf(handle, T::Kind));
}

template <typename T>
T* NewObjectOf() {
    return reinterpret_cast<T*>(NewObject(T::Kind, sizeof(T)));
}

// The UTF-8 bytes (1 to 4, into `out`) of the character that starts `text`
// (`length` units, at least 1), and in `used` its units: a pair is joined,
// a lone surrogate becomes U+FFFD.
size_t Utf8Of(const char16_t* text, size_t length, size_t* used, char* out);

// A zero-terminated UTF-16 text as UTF-8 in `out`; false for a lone surrogate
// or a text that does not fit.
bool Utf8FromUtf16(const char16_t* text, char* out, size_t capacity);

}  // namespace platform_linux
