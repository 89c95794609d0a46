// The standard handles and the descriptors behind handles, shared by the
// kernel part (files) and the console part (WriteFile on either).
#pragma once

#include "platform/handles.h"
#include "platform/linux/objects.h"

namespace platform_linux {

struct StreamObject {
    static constexpr ObjectKind Kind = ObjectKind::Stream;
    Object header;
    int descriptor;  // 0, 1 or 2
};

// The file descriptor of a file or a standard handle; -1 for any other
// handle, with ERROR_INVALID_HANDLE left.
int DescriptorOf(platform::Handle handle);

}  // namespace platform_linux
