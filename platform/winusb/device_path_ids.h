// The Win32 port reads a device's vendor and product ids from its interface
// path (...#vid_0483&pid_a2a1#...), as SetupAPI gives no other cheap way.
#pragma once

#include <cstdint>

namespace winusb_port {

// The four hex digits after the first occurrence of `key` in `text` (case
// matters); a unit that is no hex digit counts as 0, and a text that ends
// within the four, or has no `key`, gives 0.
uint16_t ReadHexAfterKey(const char16_t* text, const char16_t* key);

}  // namespace winusb_port
