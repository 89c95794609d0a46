// The four text types every subsystem shares: bounded buffers over storage
// their creator provides, and read-only views. UTF-16 units are char16_t on
// every platform, so native tests and the Windows build run the same code.
#pragma once

#include <cstddef>
#include <cstdint>

struct TextSlice {
    const char16_t* units;
    uint32_t length;
};

struct ByteSlice {
    const uint8_t* bytes;
    uint32_t length;
};

// Never grows and never owns its storage; length <= capacity always holds.
struct TextBuffer {
    char16_t* units;
    uint32_t length;
    uint32_t capacity;
};

struct ByteBuffer {
    uint8_t* bytes;
    uint32_t length;
    uint32_t capacity;
};

// A slice over a string literal, without its terminating 0.
template <size_t N>
constexpr TextSlice Literal(const char16_t (&text)[N]) {
    return TextSlice{text, static_cast<uint32_t>(N - 1)};
}

template <size_t N>
constexpr ByteSlice ByteLiteral(const char (&text)[N]) {
    return ByteSlice{reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(N - 1)};
}

// A slice over a zero-terminated string: the units before the first 0.
TextSlice SliceOf(const char16_t* zeroTerminated);

inline TextSlice SliceOf(const TextBuffer& buffer) { return TextSlice{buffer.units, buffer.length}; }
inline ByteSlice SliceOf(const ByteBuffer& buffer) { return ByteSlice{buffer.bytes, buffer.length}; }

// A buffer over a whole array, empty.
template <size_t N>
TextBuffer BufferOver(char16_t (&storage)[N]) {
    return TextBuffer{storage, 0, static_cast<uint32_t>(N)};
}

template <size_t N>
ByteBuffer BufferOver(uint8_t (&storage)[N]) {
    return ByteBuffer{storage, 0, static_cast<uint32_t>(N)};
}
