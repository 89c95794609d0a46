// The libusb context the Linux card port lists and opens devices through:
// one for the program, as libusb intends. Its device list is kept current
// by libusb's hotplug handling, which each listing catches up with; where
// that list is found behind the system (a hotplug event that never came), a
// fresh context, which reads every device anew, takes its place.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/error_code.h"

struct libusb_context;

namespace platform_linux {

// Held by the port while it serves, and by every card opened through it; it
// ends with the last of them, so a card opened before a renewal keeps the
// context its handle belongs to.
struct UsbContext {
    libusb_context* context;
    std::atomic<uint32_t> references;
};

// The context serving now (made on first use), with one reference for the
// caller; null with the reason on failure.
UsbContext* AcquireContext(ErrorCode& error);

// A fresh context in place of `stale`, with one reference for the caller
// (who still holds and releases `stale`). When another thread renewed it
// meanwhile, that newer context is given instead of making yet another.
UsbContext* RenewContext(UsbContext* stale, ErrorCode& error);

// A context made now, serving from now on, with one reference for the caller.
UsbContext* FreshContext(ErrorCode& error);

void RetainContext(UsbContext* context);
void ReleaseContext(UsbContext* context);

}  // namespace platform_linux
