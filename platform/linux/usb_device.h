// The USB devices as the Linux platform sees them through libusb, shared by
// the enumeration (SetupAPI's part) and the device files (CreateFileW and
// WinUSB's part).
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "platform/linux/objects.h"
#include "platform/linux/usb_path.h"

struct libusb_context;
struct libusb_device;

namespace platform_linux {

// Each enumeration and each opened device has a libusb context of its own,
// made for it: a fresh context reads the devices from the system as they
// are now, so a card that restarted is seen at its new address even when the
// hotplug event for it was lost. Null on failure, with the error left.
libusb_context* NewContext();

// Where `device` is plugged in and its ids. False when libusb cannot tell.
bool AddressOf(libusb_device* device, PortAddress* address);

// CreateFileW of a device path: the device now at that port with those ids.
platform::Handle OpenUsbDevice(const char16_t* path);

}  // namespace platform_linux
