/*
 * Builds a firmware image in memory from a raw binary: a 24-byte header, then blocks of length,
 * address, content and trailer. PackImage makes all its checks before it touches *image, so a
 * refusal leaves that as it was and puts the reason in *error. The size computed by the checks is
 * also the exact size written, which lets the copying go without bounds tests.
 */
#include "tools/mvpk/pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "firmware/image.h"
#include "update/image_file.h"

namespace {

// Little-endian, at `at`.
void PutU32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// The layout written below: the header's fields end at 24, a block's length
// and address take 8 bytes before its content.
static_assert(ImageHeaderSize == 24 && BlockFramingSize == 8 + BlockTrailerSize);
static_assert(std::tuple_size_v<decltype(PackOptions::trailers)::value_type> == BlockTrailerSize);

std::string VersionNumber(uint16_t value) {
    // The text takes 14 characters and its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "version 0x%04X", value);
    return text;
}

// Far beyond any card's flash, and far below what a 32-bit totalLength holds.
constexpr uint64_t MaxBinarySize = 16u << 20;

}  // namespace

bool PackImage(const PackOptions& options, const std::vector<uint8_t>& binary, std::vector<uint8_t>* image,
               std::string* error) {
    // Comes first because the block count below divides by this size.
    if (options.blockSize == 0 || options.blockSize > MaxBlockContent) {
        *error = "block size " + std::to_string(options.blockSize) + " is not between 1 and " +
                 std::to_string(MaxBlockContent);
        return false;
    }
    if (!IsProvableVersion(options.version)) {
        *error = VersionNumber(options.version) +
                 " is the version a card without firmware reports: an update could never show that the image "
                 "was installed, so the updater refuses it";
        return false;
    }
    // Even in 1-byte blocks, 16 MiB of content makes an image of about 400 MiB, so the sums below
    // stay far from overflow.
    if (binary.size() > MaxBinarySize) {
        *error = "the binary has " + std::to_string(binary.size()) + " bytes; at most " +
                 std::to_string(MaxBinarySize) + " can be packed";
        return false;
    }
    // Rounded up: 2500 bytes in blocks of 1024 make 3. An empty binary makes none and gives an
    // image of the header alone.
    uint64_t blocks = (binary.size() + options.blockSize - 1) / options.blockSize;
    // Tests where the last block starts, in 64 bits so that the sum cannot wrap; with no blocks,
    // blocks - 1 would.
    if (blocks > 0 && options.startAddress + uint64_t{options.blockSize} * (blocks - 1) > 0xFFFFFFFFu) {
        *error = "the block addresses run past 0xFFFFFFFF";
        return false;
    }
    // No trailers at all means that each block gets the fill byte instead.
    if (!options.trailers.empty() && options.trailers.size() != blocks) {
        *error = std::to_string(options.trailers.size()) + " trailers given for " + std::to_string(blocks) + " blocks";
        return false;
    }

    // For those 2500 bytes, 24 + 3 * 24 + 2500 = 2596.
    uint64_t total = ImageHeaderSize + blocks * BlockFramingSize + binary.size();
    if (total > MaxImageFileSize) {
        *error = "the image would have " + std::to_string(total) + " bytes; the updater loads at most " +
                 std::to_string(MaxImageFileSize) + " from a file";
        return false;
    }
    // Written in place into the image's full size: an image of 1-byte blocks
    // has thousands of them, and a byte at a time was most of the packing.
    std::vector<uint8_t>& out = *image;
    out.resize(static_cast<size_t>(total));
    uint8_t* at = out.data();
    std::memcpy(at, "mvpk", 4);
    // The total length counts the header too.
    PutU32(at + 4, static_cast<uint32_t>(total));
    at[8] = options.cardType;
    at[9] = 0;  // reserved
    at[10] = static_cast<uint8_t>(options.version);
    at[11] = static_cast<uint8_t>(options.version >> 8);
    std::memcpy(at + 12, options.startData.data(), options.startData.size());
    at += ImageHeaderSize;

    for (uint64_t index = 0; index < blocks; ++index) {
        uint64_t begin = index * options.blockSize;
        // The last block takes what remains: 2500 - 2048 = 452 bytes.
        uint64_t length = std::min<uint64_t>(options.blockSize, binary.size() - begin);
        PutU32(at, static_cast<uint32_t>(length));
        // The cast loses nothing, as the last address was checked above.
        PutU32(at + 4, static_cast<uint32_t>(options.startAddress + index * options.blockSize));
        at += 8;
        std::memcpy(at, binary.data() + begin, static_cast<size_t>(length));
        at += length;
        if (options.trailers.empty()) {
            std::memset(at, options.trailerFill, BlockTrailerSize);
        } else {
            std::memcpy(at, options.trailers[index].data(), BlockTrailerSize);
        }
        at += BlockTrailerSize;
    }
    return true;
}
