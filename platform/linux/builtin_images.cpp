// The built-in images straight from the table linked into the program: each
// is always readable.
#include "platform/builtin_images.h"

#include "platform/linux/image_table.h"

namespace platform {

bool BuiltinImage(uint32_t index, ImageBytes* bytes) {
    if (index >= platform_linux::builtinImageCount) return false;
    *bytes = platform_linux::builtinImages[index];
    return true;
}

}  // namespace platform
