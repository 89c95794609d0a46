// The firmware images built into the program, by index 0, 1, 2, ... without
// a gap. Their bytes are part of the program: read-only, valid for the life
// of the process, never copied and never released.
#pragma once

#include <cstdint>

namespace platform {

struct ImageBytes {
    const uint8_t* data;  // none when the image is there but cannot be read
    uint32_t size;        // the bytes the program carries for it; 0 with no data
};

// False when the program carries no image at index, which ends the images:
// none at a higher index is ever given. True otherwise, with the image's
// bytes, or {nullptr, 0} when they cannot be read (a caller leaves that one
// out and goes on with the next index).
bool BuiltinImage(uint32_t index, ImageBytes* bytes);

}  // namespace platform
