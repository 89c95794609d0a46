// Building an image from a card's binary: the header, then the binary cut into
// blocks whose addresses rise by the block size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PackOptions {
    uint8_t cardType = 0;
    uint16_t version = 0;
    uint32_t startAddress = 0x08002400;
    uint32_t blockSize = 1024;  // 1 to MaxBlockContent
    std::array<uint8_t, 12> startData{};
    uint8_t trailerFill = 0;
    // When set, gives each block's trailer in place of the fill (block index from 0).
    std::vector<std::array<uint8_t, 16>> trailers;
};

// False, with the reason in *error, when the options or the binary's size
// cannot make a valid image.
bool PackImage(const PackOptions& options, const std::vector<uint8_t>& binary, std::vector<uint8_t>* image,
               std::string* error);
