// The libusb context the Linux card port lists and opens devices through.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/error_code.h"

struct libusb_context;

namespace platform_linux {

// Shared by a scan's listing and every card opened from a listing; it ends
// with the last of them.
struct UsbContext {
    libusb_context* context;
    std::atomic<uint32_t> references;
};

// A context that sees the devices present now, with one reference for the
// caller; null with the reason on failure.
UsbContext* AcquireContext(ErrorCode& error);
void RetainContext(UsbContext* context);
void ReleaseContext(UsbContext* context);

}  // namespace platform_linux
