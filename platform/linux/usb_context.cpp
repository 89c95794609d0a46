#include "platform/linux/usb_context.h"

#include <libusb.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

#include "platform/linux/errors.h"

namespace platform_linux {

namespace {

pthread_mutex_t creating = PTHREAD_MUTEX_INITIALIZER;
std::atomic<UsbContext*> shared{nullptr};

}  // namespace

// One context for the program, made at first use and kept to its end: libusb
// keeps its device list current from the system's hotplug events, so a
// listing costs the same whatever the number of devices.
UsbContext* AcquireContext(ErrorCode& error) {
    UsbContext* context = shared.load();
    if (context == nullptr) {
        pthread_mutex_lock(&creating);
        context = shared.load();
        if (context == nullptr) {
            void* memory = std::malloc(sizeof(UsbContext));
            if (memory == nullptr) {
                pthread_mutex_unlock(&creating);
                error = ErrorCode::OutOfMemory;
                return nullptr;
            }
            // The program's own reference keeps it to the end.
            context = new (memory) UsbContext{nullptr, {1}};
            int result = libusb_init(&context->context);
            if (result != LIBUSB_SUCCESS) {
                std::free(memory);
                pthread_mutex_unlock(&creating);
                error = ErrorFromLibusb(result);
                return nullptr;
            }
            shared.store(context);
        }
        pthread_mutex_unlock(&creating);
    }
    RetainContext(context);
    error = ErrorCode::Ok;
    return context;
}

void ForgetUsbContext() {
    pthread_mutex_lock(&creating);
    UsbContext* context = shared.load();
    if (context != nullptr && context->references.load() == 1) {
        shared.store(nullptr);
        ReleaseContext(context);
    }
    pthread_mutex_unlock(&creating);
}

void RetainContext(UsbContext* context) { context->references.fetch_add(1); }

void ReleaseContext(UsbContext* context) {
    if (context->references.fetch_sub(1) != 1) return;
    libusb_exit(context->context);
    context->~UsbContext();
    std::free(context);
}

}  // namespace platform_linux
