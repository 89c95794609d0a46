#include "tools/mvpk/placeholder.h"

#include <string>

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
    // Four blocks of 1,024 content bytes then 764; 792; 792; seven then 492.
    static const std::vector<PlaceholderLayout> layouts = {
        {1, 1, 0x0121, 4 * 1024 + 764},
        {2, 4, 0x0110, 4 * 1024 + 792},
        {3, 6, 0x0110, 4 * 1024 + 792},
        {4, 7, 0x0110, 7 * 1024 + 492},
    };
    return layouts;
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
