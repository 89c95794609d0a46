// Small conveniences for tests that build and compare texts.
#pragma once

#include <string>
#include <vector>

#include "text/text_types.h"

// Goes by the length, not by a terminating zero, so a buffer filled to capacity reads correctly.
inline std::u16string ToString(const TextBuffer& buffer) { return std::u16string(buffer.units, buffer.length); }

inline std::vector<uint8_t> ToBytes(const ByteBuffer& buffer) {
    return std::vector<uint8_t>(buffer.bytes, buffer.bytes + buffer.length);
}

// The slice points into the argument, so that must outlive it; a temporary lasts until the full
// expression ends.
inline TextSlice SliceOf(const std::u16string& text) {
    return TextSlice{text.data(), static_cast<uint32_t>(text.size())};
}

inline ByteSlice SliceOf(const std::vector<uint8_t>& bytes) {
    return ByteSlice{bytes.data(), static_cast<uint32_t>(bytes.size())};
}
