// Building image bytes for tests: a header and blocks, little-endian, with
// any field free to be wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace image_bytes {

inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.resize(bytes.size() + 4);
    PutU32(bytes, bytes.size() - 4, value);
}

// A header whose totalLength is 24; Finish() sets it to the final size.
inline std::vector<uint8_t> Header(uint8_t cardType = 1, uint16_t version = 0x0121, const char* magic = "mvpk") {
    std::vector<uint8_t> bytes(magic, magic + 4);
    AppendU32(bytes, 24);
    bytes.push_back(cardType);
    bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(version));
    bytes.push_back(static_cast<uint8_t>(version >> 8));
    for (uint8_t i = 0; i < 12; ++i) bytes.push_back(static_cast<uint8_t>(0xA0 + i));
    return bytes;
}

// A complete block: length, address, content of `length` bytes, 16-byte trailer.
inline void AppendBlock(std::vector<uint8_t>& bytes, uint32_t length, uint32_t address = 0x08002400,
                        uint8_t fill = 0x5A) {
    AppendU32(bytes, length);
    AppendU32(bytes, address);
    bytes.insert(bytes.end(), length, fill);
    bytes.insert(bytes.end(), 16, 0x7E);
}

inline std::vector<uint8_t> Finish(std::vector<uint8_t> bytes) {
    PutU32(bytes, 4, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

inline std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

}  // namespace image_bytes
