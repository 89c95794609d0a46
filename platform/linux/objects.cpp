/*
 * Makes, checks and frees the heap blocks behind handles, and turns UTF-16 text into UTF-8.
 * NewObject stamps each block with a kind, which ObjectOf compares before it hands the block back.
 * Utf8FromUtf16 walks a text one character at a time through Utf8Of.
 */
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
    // The order matters: the kind is read from memory only once null and the invalid handle are
    // ruled out.
    if (handle == nullptr || !platform::IsValidHandle(handle) || object->kind != kind) {
        SetLastError(platform::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

size_t Utf8Of(const char16_t* text, size_t length, size_t* used, char* out) {
    uint32_t code = text[0];
    *used = 1;
    if (code >= 0xD800 && code <= 0xDBFF && length > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (text[1] - 0xDC00);
        *used = 2;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | code >> 6);
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | code >> 12);
        out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | code >> 18);
    out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

bool Utf8FromUtf16(const char16_t* text, char* out, size_t capacity) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    size_t written = 0;
    for (size_t at = 0; at < length;) {
        char bytes[4];
        size_t used = 0;
        // A pair also starts with a surrogate unit, so `used` is what tells it from a lone one.
        size_t count = Utf8Of(text + at, length - at, &used, bytes);
        // A name with a lone surrogate names no file: it is refused, not changed.
        if (used == 1 && text[at] >= 0xD800 && text[at] <= 0xDFFF) return false;
        // With capacity 4 and 1 byte written, a 3-byte character is refused, as the 0 would not
        // fit. On failure `out` may hold an unterminated part.
        if (capacity - written <= count) return false;  // room for these and the 0
        for (size_t b = 0; b < count; ++b) out[written++] = bytes[b];
        at += used;
    }
    // Only an empty text gets here with no capacity, as the loop never ran its check.
    if (capacity == 0) return false;
    out[written] = 0;
    return true;
}

}  // namespace platform_linux
