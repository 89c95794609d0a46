// The images the program carries until a release has the card maker's own:
// headers and block layout as the maker's, opaque parts (start data, block
// contents, trailers) generated from a fixed seed, so every build carries
// the same bytes.
#pragma once

#include <cstdint>
#include <vector>

struct PlaceholderLayout {
    uint16_t id;  // resource id
    uint8_t cardType;
    uint16_t version;
    uint32_t binarySize;  // content bytes over all blocks
};

// Ids 1 to 4, in order.
const std::vector<PlaceholderLayout>& PlaceholderLayouts();

// False when no placeholder has that id.
bool PlaceholderImage(uint16_t id, std::vector<uint8_t>* image);
