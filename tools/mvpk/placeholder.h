// The images the program carries until a release has the card maker's own:
// headers and block layout as the maker's, opaque parts (start data, block
// contents, trailers) generated from a fixed seed, so every build carries
// the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlaceholderLayout {
    uint16_t id;  // resource id
    uint8_t cardType;
    uint16_t version;
    uint32_t binarySize;  // content bytes over all blocks
};

// The one list of the placeholders, ids from 1 in order: the build, its
// tests and mvpk's help all take it from here (mvpk placeholder --list).
const std::vector<PlaceholderLayout>& PlaceholderLayouts();

// The content length of each block of a placeholder, in order.
std::vector<uint32_t> PlaceholderBlockLengths(const PlaceholderLayout& layout);

// The image's size in bytes: header, block headers and trailers, contents.
uint32_t PlaceholderImageSize(const PlaceholderLayout& layout);

// What mvpk placeholder --list prints: a line for each placeholder, "ID TYPE
// VERSION SIZE LENGTH...", as in "1 1 0x0121 5004 1024 1024 1024 1024 764".
std::string PlaceholderList();

// False when no placeholder has that id.
bool PlaceholderImage(uint16_t id, std::vector<uint8_t>* image);
