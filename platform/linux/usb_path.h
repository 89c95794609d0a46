// Device paths of the Linux card port. A card's path names where it is
// plugged in, not its device address: the bus, the chain of hub ports down to
// it (as sysfs names it, 1-2.3) and its ids,
//     usb:1-2.3:vid_0483&pid_a2a1
// so the path stays the same while the card restarts and comes back under a
// new address, as a device interface path does on Windows, and one port
// holding another device later is not taken for the card.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/error_code.h"

namespace platform_linux {

constexpr uint32_t MaxPortDepth = 7;  // USB allows seven tiers below the root
constexpr size_t DevicePathUnits = 64;

struct PortAddress {
    uint8_t bus;
    uint8_t depth;  // 0: the bus's root hub
    uint8_t ports[MaxPortDepth];
    uint16_t vendorId;
    uint16_t productId;
};

// Writes the zero-terminated path; `out` holds DevicePathUnits units.
void FormatDevicePath(const PortAddress& address, char16_t* out);

// False for anything FormatDevicePath would not have written.
bool ParseDevicePath(const char16_t* path, PortAddress* address);

bool SamePort(const PortAddress& left, const PortAddress& right);

// Why nothing at a port opened, after one more device there failed with
// `next` (starting from NotFound): access denied stays once given, since it
// is the one the user can do something about; otherwise the latest reason.
ErrorCode NoOpenAtPort(ErrorCode sofar, ErrorCode next);

}  // namespace platform_linux
