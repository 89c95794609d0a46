// The built-in firmware images as the build links them into a Linux program:
// generated from resources/firmware/, in index order.
#pragma once

#include <cstdint>

#include "platform/builtin_images.h"

namespace platform_linux {

extern const platform::ImageBytes builtinImages[];
extern const uint32_t builtinImageCount;

}  // namespace platform_linux
