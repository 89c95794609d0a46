// What the updater makes of an image's bytes, told in full: the header, every
// block, and whether an update would accept the image. Any bytes at all may
// come in; nothing is read beyond them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct Inspection {
    // The updater would load it from a file and an update would send it (to
    // a card of the type asked for, if any).
    bool accepted = false;
    std::string report;  // lines ending in '\n'; the last one is the verdict
};

Inspection InspectImage(const uint8_t* bytes, size_t size, std::optional<uint8_t> cardType);
