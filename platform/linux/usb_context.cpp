#include "platform/linux/usb_context.h"

#include <libusb.h>

#include <cstdlib>
#include <new>

#include "platform/kernel.h"
#include "platform/linux/errors.h"

namespace platform_linux {
namespace {

// The context serving, with the port's own reference; null until first use.
// The lock is held while a context is made, so that cards finding the list
// behind at once make one fresh context between them, not one each.
platform::Lock servingLock;
UsbContext* serving = nullptr;

UsbContext* MakeContext(ErrorCode& error) {
    void* memory = std::malloc(sizeof(UsbContext));
    if (memory == nullptr) {
        error = ErrorCode::OutOfMemory;
        return nullptr;
    }
    auto* context = new (memory) UsbContext{nullptr, {1}};
    int result = libusb_init(&context->context);
    if (result != LIBUSB_SUCCESS) {
        context->~UsbContext();
        std::free(memory);
        error = ErrorFromLibusb(result);
        return nullptr;
    }
    error = ErrorCode::Ok;
    return context;
}

// Under the lock: makes the serving context when there is none, when it is
// still `stale` or when `always`; gives the one serving, with a reference
// for the caller.
UsbContext* ServingContext(UsbContext* stale, bool always, ErrorCode& error) {
    platform::AcquireSRWLockExclusive(&servingLock);
    if (serving == nullptr || serving == stale || always) {
        UsbContext* fresh = MakeContext(error);
        if (fresh == nullptr) {
            platform::ReleaseSRWLockExclusive(&servingLock);
            return nullptr;
        }
        if (serving != nullptr) ReleaseContext(serving);
        serving = fresh;
    }
    RetainContext(serving);
    UsbContext* context = serving;
    platform::ReleaseSRWLockExclusive(&servingLock);
    error = ErrorCode::Ok;
    return context;
}

}  // namespace

UsbContext* AcquireContext(ErrorCode& error) { return ServingContext(nullptr, false, error); }

UsbContext* RenewContext(UsbContext* stale, ErrorCode& error) { return ServingContext(stale, false, error); }

UsbContext* FreshContext(ErrorCode& error) { return ServingContext(nullptr, true, error); }

void RetainContext(UsbContext* context) { context->references.fetch_add(1); }

void ReleaseContext(UsbContext* context) {
    if (context->references.fetch_sub(1) != 1) return;
    libusb_exit(context->context);
    context->~UsbContext();
    std::free(context);
}

}  // namespace platform_linux
