#include "tools/mvpk/placeholder.h"

#include <cstdio>
#include <string>

#include "firmware/image.h"
#include "tools/mvpk/pack.h"

namespace {

// A small linear congruential generator: the same bytes on every host.
struct Bytes {
    uint32_t state;
    uint8_t Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    }
};

}  // namespace

const std::vector<PlaceholderLayout>& PlaceholderLayouts() {
    // Id, card type, version, and the content bytes: whole blocks of 1,024
    // and a shorter last one, as in the maker's images.
    static const std::vector<PlaceholderLayout> layouts = {
        {1, 1, 0x0121, 4 * 1024 + 764},
        {2, 4, 0x0110, 4 * 1024 + 792},
        {3, 6, 0x0110, 4 * 1024 + 792},
        {4, 7, 0x0110, 7 * 1024 + 492},
    };
    return layouts;
}

std::vector<uint32_t> PlaceholderBlockLengths(const PlaceholderLayout& layout) {
    const uint32_t blockSize = PackOptions().blockSize;
    std::vector<uint32_t> lengths(layout.binarySize / blockSize, blockSize);
    if (layout.binarySize % blockSize != 0) lengths.push_back(layout.binarySize % blockSize);
    return lengths;
}

uint32_t PlaceholderImageSize(const PlaceholderLayout& layout) {
    auto blocks = static_cast<uint32_t>(PlaceholderBlockLengths(layout).size());
    return ImageHeaderSize + blocks * BlockFramingSize + layout.binarySize;
}

std::string PlaceholderList() {
    std::string list;
    for (const PlaceholderLayout& layout : PlaceholderLayouts()) {
        char version[8];
        std::snprintf(version, sizeof version, "0x%04X", layout.version);
        list += std::to_string(layout.id) + " " + std::to_string(layout.cardType) + " " + version + " " +
                std::to_string(PlaceholderImageSize(layout));
        for (uint32_t length : PlaceholderBlockLengths(layout)) list += " " + std::to_string(length);
        list += "\n";
    }
    return list;
}

bool PlaceholderImage(uint16_t id, std::vector<uint8_t>* image) {
    for (const PlaceholderLayout& layout : PlaceholderLayouts()) {
        if (layout.id != id) continue;
        PackOptions options;
        options.cardType = layout.cardType;
        options.version = layout.version;
        // Says what it is to anyone who dumps a card's start request.
        std::string start = "placeholder" + std::to_string(id % 10);
        for (size_t i = 0; i < options.startData.size(); ++i) options.startData[i] = static_cast<uint8_t>(start[i]);

        Bytes bytes{0x6D76706Bu + id};
        std::vector<uint8_t> binary(layout.binarySize);
        for (uint8_t& byte : binary) byte = bytes.Next();
        size_t blocks = (binary.size() + options.blockSize - 1) / options.blockSize;
        options.trailers.resize(blocks);
        for (auto& trailer : options.trailers) {
            for (uint8_t& byte : trailer) byte = bytes.Next();
        }
        std::string error;
        return PackImage(options, binary, image, &error);
    }
    return false;
}
