#include "platform/linux/objects.h"

#include <cstdlib>

#include "platform/kernel.h"
#include "platform/linux/errors.h"

namespace platform_linux {

Object* NewObject(ObjectKind kind, size_t bytes) {
    auto* object = static_cast<Object*>(std::calloc(1, bytes));
    if (object == nullptr) {
        SetLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->kind = kind;
    return object;
}

void FreeObject(Object* object) {
    object->kind = ObjectKind::Closed;
    std::free(object);
}

Object* ObjectOf(platform::Handle handle, ObjectKind kind) {
    auto* object = static_cast<Object*>(handle);
    if (handle == nullptr || !platform::IsValidHandle(handle) || object->kind != kind) {
        SetLastError(platform::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

bool Utf8FromUtf16(const char16_t* text, char* out, size_t capacity) {
    if (capacity == 0) return false;
    size_t used = 0;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            return false;
        }
        uint8_t bytes[4];
        size_t count = 0;
        if (code < 0x80) {
            bytes[count++] = static_cast<uint8_t>(code);
        } else if (code < 0x800) {
            bytes[count++] = static_cast<uint8_t>(0xC0 | code >> 6);
            bytes[count++] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes[count++] = static_cast<uint8_t>(0xE0 | code >> 12);
            bytes[count++] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
            bytes[count++] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        } else {
            bytes[count++] = static_cast<uint8_t>(0xF0 | code >> 18);
            bytes[count++] = static_cast<uint8_t>(0x80 | (code >> 12 & 0x3F));
            bytes[count++] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
            bytes[count++] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        }
        if (capacity - used <= count) return false;  // room for these and the 0
        for (size_t b = 0; b < count; ++b) out[used++] = static_cast<char>(bytes[b]);
    }
    out[used] = 0;
    return true;
}

}  // namespace platform_linux
