// The firmware image container: a 24-byte header, then blocks that go to the
// card one request each. Only the header's plain fields and each block's
// length mean anything here; the rest is the card's and is forwarded as is.
//
// An image is its bytes and their number (the size). Nothing here reads at or
// beyond the size, whatever the bytes say.
#pragma once

#include <cstdint>

#include "usb/card_info.h"

constexpr uint32_t ImageHeaderSize = 24;
// length (4), address (4) before the content, trailer (16) after it.
constexpr uint32_t BlockLengthFieldSize = 4;
constexpr uint32_t BlockTrailerSize = 16;
constexpr uint32_t BlockFramingSize = BlockLengthFieldSize + 4 + BlockTrailerSize;
// The request that carries a block is built in a fixed area of
// 4 + MaxBlockContent + 16 bytes; no block with more content is ever sent.
constexpr uint32_t MaxBlockContent = 1024;

struct ImageHeader {
    uint8_t magic[4];      // "mvpk"
    uint32_t totalLength;  // the whole image, this header included
    CardType cardType;
    uint8_t reserved;
    uint16_t version;  // major bits 8-15, minor 4-7, patch 0-3
    uint8_t startData[12];
};

struct ImageBlock {
    uint32_t length;  // content bytes the block claims; 0 when even its length field is cut off
    uint32_t address;
    // Into the image, and only when the block is complete: a block that is cut
    // off by the end of the image offers nothing to read.
    const uint8_t* content;
    const uint8_t* trailer;
    uint32_t offset;  // where the block starts in the image
};

// Why a header is refused, in the order the checks run.
enum class HeaderCheck : uint8_t {
    Passed,
    TooShort,        // fewer than 24 bytes
    WrongMagic,      // not "mvpk", byte for byte
    LongerThanSize,  // totalLength exceeds the size
};

// The three header checks in order; fills *header only when they all pass.
HeaderCheck CheckImageHeader(const uint8_t* image, uint32_t size, ImageHeader* header);
bool ParseImageHeader(const uint8_t* image, uint32_t size, ImageHeader* header);

// A card without firmware (or with its flash erased) reports version 0 or
// 0xFFFF, the two numbers the program shows as "Invalid". An image of either
// could never show that it was installed: a card whose write did not take
// reports the very same number. So no such image is made, listed or sent.
constexpr bool IsProvableVersion(uint16_t version) { return version != 0 && version != 0xFFFF; }

// The check an update adds: the image is for the card's type, whatever its version.
inline bool ImageFitsCard(const ImageHeader& header, CardType cardType) { return header.cardType == cardType; }

// The block that starts at offset, and where the one after it starts. False
// when the offset is not below the size: the walk is over. The walk starts at
// ImageHeaderSize and is bounded by the size, not by totalLength. A block that
// is not complete ends the walk (*nextOffset is then the size).
bool NextImageBlock(const uint8_t* image, uint32_t size, uint32_t offset, ImageBlock* block, uint32_t* nextOffset);

// All its length + 24 bytes lie within the image.
inline bool IsBlockComplete(const ImageBlock& block) { return block.content != nullptr; }
// Complete, and its content fits the request area.
inline bool IsBlockSendable(const ImageBlock& block) {
    return IsBlockComplete(block) && block.length <= MaxBlockContent;
}

// Walks every block from ImageHeaderSize to the size: true when each one is
// complete and sendable (an image without blocks passes). An update checks
// this before it sends anything, so a damaged image never leaves a card
// half-written.
bool CheckImageBlocks(const uint8_t* image, uint32_t size);

// The whole check an image passes before any card hears of it: its header,
// every block, and a version that can prove the update. Fills *header only
// when the header's own checks pass. The update runs it first, and the
// catalogue lists only images that pass it, so that an image every update
// would refuse is never offered.
bool CheckWholeImage(const uint8_t* image, uint32_t size, ImageHeader* header);
