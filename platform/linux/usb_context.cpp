#include "platform/linux/usb_context.h"

#include <libusb.h>

#include <cstdlib>
#include <new>

#include "platform/linux/errors.h"

namespace platform_linux {

// Each listing is made with a context of its own: a fresh context reads the
// devices from the system as they are now, so a card that restarted is seen
// at its new address even when the hotplug event for it was lost.
UsbContext* AcquireContext(ErrorCode& error) {
    void* memory = std::malloc(sizeof(UsbContext));
    if (memory == nullptr) {
        error = ErrorCode::OutOfMemory;
        return nullptr;
    }
    auto* context = new (memory) UsbContext{nullptr, {1}};
    int result = libusb_init(&context->context);
    if (result != LIBUSB_SUCCESS) {
        std::free(memory);
        error = ErrorFromLibusb(result);
        return nullptr;
    }
    error = ErrorCode::Ok;
    return context;
}

void RetainContext(UsbContext* context) { context->references.fetch_add(1); }

void ReleaseContext(UsbContext* context) {
    if (context->references.fetch_sub(1) != 1) return;
    libusb_exit(context->context);
    context->~UsbContext();
    std::free(context);
}

}  // namespace platform_linux
