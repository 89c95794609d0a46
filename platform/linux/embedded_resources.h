// The resources the build links into a Linux program, as the Windows build
// binds them into the exe: generated from the built-in firmware images
// (resources/firmware/), type 10000, ids 1, 2, 3, ...
#pragma once

#include <cstdint>

namespace platform_linux {

struct EmbeddedResource {
    uint16_t type;
    uint16_t id;
    const uint8_t* bytes;
    uint32_t size;
};

extern const EmbeddedResource embeddedResources[];
extern const uint32_t embeddedResourceCount;

}  // namespace platform_linux
