// What the kernel has at a port right now, read from the port's own entry
// in sysfs (/sys/bus/usb/devices/1-2.3): its device address and ids. Three
// small files, whatever the number of devices on the machine, so a card's
// poll costs the same beside one device or hundreds; and sysfs is the
// kernel's own word, so it is current even when a hotplug event was lost on
// the way to libusb.
#pragma once

#include <cstdint>

#include "platform/linux/usb_path.h"

namespace platform_linux {

enum class PortState : uint8_t {
    Empty,    // no device at the port
    Present,  // a device, with its address and ids below
    Unknown,  // the entry could not be read: sysfs cannot be asked
};

struct PortNow {
    PortState state;
    uint8_t address;  // the device's address on its bus, while Present
    uint16_t vendorId;
    uint16_t productId;
};

// The port's entry name as sysfs writes it: 1-2.3, or usb1 for a bus's root
// hub. `out` holds PortNameUnits bytes.
constexpr uint32_t PortNameUnits = 4 + 3 + MaxPortDepth * 4 + 1;
void FormatPortName(const PortAddress& port, char* out);

PortNow ReadPortNow(const PortAddress& port);

}  // namespace platform_linux
