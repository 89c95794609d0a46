// Conversion between UTF-16 and UTF-8 into bounded buffers, and UTF-8 cuts that
// never split a multi-byte sequence. Unconvertible input is skipped, a
// character that does not fit is dropped, and nothing fails or allocates.
#pragma once

#include "text/text_types.h"

// UTF-16's two halves of a character past U+FFFF. A half without its other
// half is no character: the conversions skip it, and a caller that must show
// it (a stray byte of a name that is no UTF-8, on Linux) tests for it.
constexpr bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
// Whether the zero-terminated text holds a whole pair at `at`.
constexpr bool IsSurrogatePairAt(const char16_t* text, uint32_t at) {
    return IsHighSurrogate(text[at]) && IsLowSurrogate(text[at + 1]);
}
// Whether the zero-terminated text holds a half without its other half: on
// Linux, a byte of the command line that was no part of UTF-8, which names
// no file.
inline bool HoldsLoneSurrogate(const char16_t* text) {
    for (uint32_t i = 0; text[i] != 0; ++i) {
        if (IsSurrogatePairAt(text, i)) {
            ++i;
        } else if (IsSurrogate(text[i])) {
            return true;
        }
    }
    return false;
}

// Both conversions append behind the output's text and write no terminating 0.
void Utf16ToUtf8(ByteBuffer& output, TextSlice input);
void Utf8ToUtf16(TextBuffer& output, ByteSlice input);

// For a text longer than limit bytes: the longest prefix of at most limit bytes
// that does not end inside a multi-byte sequence.
uint32_t Utf8SafePrefix(ByteSlice text, uint32_t limit);

void Assign(ByteBuffer& buffer, ByteSlice text);
void Append(ByteBuffer& buffer, ByteSlice text);
