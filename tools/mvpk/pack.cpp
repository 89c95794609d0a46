#include "tools/mvpk/pack.h"

#include <algorithm>

#include "firmware/image.h"
#include "update/image_file.h"

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Far beyond any card's flash, and far below what a 32-bit totalLength holds.
constexpr uint64_t MaxBinarySize = 16u << 20;

}  // namespace

bool PackImage(const PackOptions& options, const std::vector<uint8_t>& binary, std::vector<uint8_t>* image,
               std::string* error) {
    if (options.blockSize == 0 || options.blockSize > MaxBlockContent) {
        *error = "block size " + std::to_string(options.blockSize) + " is not between 1 and " +
                 std::to_string(MaxBlockContent);
        return false;
    }
    if (binary.size() > MaxBinarySize) {
        *error = "the binary has " + std::to_string(binary.size()) + " bytes; at most " +
                 std::to_string(MaxBinarySize) + " can be packed";
        return false;
    }
    uint64_t blocks = (binary.size() + options.blockSize - 1) / options.blockSize;
    if (blocks > 0 && options.startAddress + uint64_t{options.blockSize} * (blocks - 1) > 0xFFFFFFFFu) {
        *error = "the block addresses run past 0xFFFFFFFF";
        return false;
    }
    if (!options.trailers.empty() && options.trailers.size() != blocks) {
        *error = std::to_string(options.trailers.size()) + " trailers given for " + std::to_string(blocks) + " blocks";
        return false;
    }

    uint64_t total = ImageHeaderSize + blocks * BlockFramingSize + binary.size();
    if (total > MaxImageFileSize) {
        *error = "the image would have " + std::to_string(total) + " bytes; the updater loads at most " +
                 std::to_string(MaxImageFileSize) + " from a file";
        return false;
    }
    std::vector<uint8_t>& out = *image;
    out.clear();
    out.reserve(static_cast<size_t>(total));
    out.insert(out.end(), {'m', 'v', 'p', 'k'});
    PutU32(out, static_cast<uint32_t>(total));
    out.push_back(options.cardType);
    out.push_back(0);  // reserved
    out.push_back(static_cast<uint8_t>(options.version));
    out.push_back(static_cast<uint8_t>(options.version >> 8));
    out.insert(out.end(), options.startData.begin(), options.startData.end());

    for (uint64_t index = 0; index < blocks; ++index) {
        uint64_t begin = index * options.blockSize;
        uint64_t length = std::min<uint64_t>(options.blockSize, binary.size() - begin);
        PutU32(out, static_cast<uint32_t>(length));
        PutU32(out, static_cast<uint32_t>(options.startAddress + index * options.blockSize));
        out.insert(out.end(), binary.begin() + static_cast<std::ptrdiff_t>(begin),
                   binary.begin() + static_cast<std::ptrdiff_t>(begin + length));
        if (options.trailers.empty()) {
            out.insert(out.end(), BlockTrailerSize, options.trailerFill);
        } else {
            out.insert(out.end(), options.trailers[index].begin(), options.trailers[index].end());
        }
    }
    return true;
}
