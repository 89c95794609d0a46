// The block walk over any bytes, with the invariants every walk must keep:
// each block starts where the previous one ended, lies wholly inside the
// image when it is complete, and the walk ends exactly at the size.
#pragma once

#include <cstdint>
#include <vector>

#include "firmware/image.h"
#include "tests/fuzz/fuzz_check.h"

namespace fuzz {

struct Walk {
    std::vector<ImageBlock> blocks;
    bool allSendable = true;
};

FUZZ_UNTRACED inline Walk WalkImage(const uint8_t* image, uint32_t size) {
    Walk walk;
    uint32_t offset = ImageHeaderSize;
    ImageBlock block;
    uint32_t next = 0;
    // A block takes at least 24 bytes, so the walk cannot take more steps.
    const uint32_t maxBlocks = size > ImageHeaderSize ? (size - ImageHeaderSize) / BlockFramingSize + 1 : 0;
    while (NextImageBlock(image, size, offset, &block, &next)) {
        FUZZ_CHECK(offset < size);
        FUZZ_CHECK(block.offset == offset);
        if (IsBlockComplete(block)) {
            FUZZ_CHECK(block.content == image + offset + 8);
            FUZZ_CHECK(block.trailer == block.content + block.length);
            // Compared as 64-bit numbers: no wrap-around can hide an overrun.
            FUZZ_CHECK(uint64_t{offset} + BlockFramingSize + block.length <= size);
            FUZZ_CHECK(next == offset + BlockFramingSize + block.length);
        } else {
            FUZZ_CHECK(block.trailer == nullptr);
            FUZZ_CHECK(next == size);
        }
        FUZZ_CHECK(next > offset);
        walk.allSendable = walk.allSendable && IsBlockSendable(block);
        walk.blocks.push_back(block);
        FUZZ_CHECK(walk.blocks.size() <= maxBlocks);
        offset = next;
    }
    FUZZ_CHECK(size <= ImageHeaderSize ? walk.blocks.empty() : offset == size);
    FUZZ_CHECK(CheckImageBlocks(image, size) == walk.allSendable);
    return walk;
}

}  // namespace fuzz
