// The libusb context the Linux card port lists and opens devices through.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/error_code.h"

struct libusb_context;

namespace platform_linux {

// Counted: a scan's listing and every card opened from one hold a reference.
struct UsbContext {
    libusb_context* context;
    std::atomic<uint32_t> references;
};

// The program's one context, made at first use, with one reference for the
// caller; null with the reason when libusb cannot start. libusb keeps its
// device list current from hotplug events, so a listing reads no sysfs and
// costs the same whatever the number of devices.
UsbContext* AcquireContext(ErrorCode& error);
void RetainContext(UsbContext* context);
void ReleaseContext(UsbContext* context);

// For tests that set up new devices within one process (a umockdev testbed
// each): lets go of the program's context when nothing else holds it, so
// that the next use makes one that sees them, as a new process would.
void ForgetUsbContext();

}  // namespace platform_linux
