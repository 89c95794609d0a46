// The built-in images as a Windows program carries them: resources of type
// 10000 on the program's own module, image i under the id i + 1. Built over
// the resource calls both for Windows and over the emulator, so the tests
// see every call the exe makes.
#include "platform/builtin_images.h"

#include "platform/resources.h"

namespace platform {

namespace {

constexpr uint16_t ImageResourceType = 10000;

}  // namespace

bool BuiltinImage(uint32_t index, ImageBytes* bytes) {
    // Resource ids are 16-bit numbers, from 1.
    if (index >= 0xFFFF) return false;
    Handle resource =
        FindResourceW(nullptr, IntResource(static_cast<uint16_t>(index + 1)), IntResource(ImageResourceType));
    if (resource == nullptr) return false;  // the first missing id ends the images
    Handle loaded = LoadResource(nullptr, resource);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    uint32_t size = data != nullptr ? SizeofResource(nullptr, resource) : 0;
    if (size == 0) data = nullptr;
    *bytes = ImageBytes{static_cast<const uint8_t*>(data), size};
    return true;
}

}  // namespace platform
