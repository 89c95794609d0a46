#include "firmware/image.h"

namespace {

// Byte by byte: an image's bytes have no alignment to rely on.
uint32_t ReadU32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint16_t ReadU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

constexpr uint8_t Magic[4] = {'m', 'v', 'p', 'k'};

}  // namespace

HeaderCheck CheckImageHeader(const uint8_t* image, uint32_t size, ImageHeader* header) {
    if (image == nullptr || size < ImageHeaderSize) return HeaderCheck::TooShort;
    for (uint32_t i = 0; i < 4; ++i) {
        if (image[i] != Magic[i]) return HeaderCheck::WrongMagic;
    }
    uint32_t totalLength = ReadU32(image + 4);
    if (size < totalLength) return HeaderCheck::LongerThanSize;

    for (uint32_t i = 0; i < 4; ++i) header->magic[i] = image[i];
    header->totalLength = totalLength;
    header->cardType = image[8];
    header->reserved = image[9];
    header->version = ReadU16(image + 10);
    for (uint32_t i = 0; i < 12; ++i) header->startData[i] = image[12 + i];
    return HeaderCheck::Passed;
}

bool ParseImageHeader(const uint8_t* image, uint32_t size, ImageHeader* header) {
    return CheckImageHeader(image, size, header) == HeaderCheck::Passed;
}

bool NextImageBlock(const uint8_t* image, uint32_t size, uint32_t offset, ImageBlock* block, uint32_t* nextOffset) {
    if (image == nullptr || offset >= size) return false;

    // Everything is measured as what is left after the offset, so no sum of
    // offset and length is formed before it is known to fit below the size.
    uint32_t left = size - offset;
    block->offset = offset;
    block->length = 0;
    block->address = 0;
    block->content = nullptr;
    block->trailer = nullptr;
    if (left >= 8) {
        block->length = ReadU32(image + offset);
        block->address = ReadU32(image + offset + 4);
    }
    if (left >= BlockFramingSize && left - BlockFramingSize >= block->length) {
        block->content = image + offset + 8;
        block->trailer = block->content + block->length;
        *nextOffset = offset + BlockFramingSize + block->length;
    } else {
        // Its end lies beyond the size, so the walk has nothing after it.
        *nextOffset = size;
    }
    return true;
}

bool CheckImageBlocks(const uint8_t* image, uint32_t size) {
    ImageBlock block;
    uint32_t offset = ImageHeaderSize;
    while (NextImageBlock(image, size, offset, &block, &offset)) {
        if (!IsBlockSendable(block)) return false;
    }
    return true;
}

bool CheckWholeImage(const uint8_t* image, uint32_t size, ImageHeader* header) {
    return ParseImageHeader(image, size, header) && CheckImageBlocks(image, size) && IsProvableVersion(header->version);
}
