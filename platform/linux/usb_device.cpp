// Device files and WinUSB over libusb: CreateFileW of a device path opens the
// device at that port, WinUsb_Initialize claims its interface, and control
// transfers go through libusb_control_transfer.
#include "platform/linux/usb_device.h"

#include <libusb.h>

#include "platform/linux/errors.h"
#include "platform/usb.h"

namespace platform_linux {
namespace {

// Milliseconds a control transfer may take until WinUsb_SetPipePolicy says
// otherwise: a card answers every request well within a second, and a
// request that never ends would hold the program for good.
constexpr uint32_t DefaultPipeTimeout = 1000;
constexpr int CardInterface = 0;

struct UsbDeviceObject {
    static constexpr ObjectKind Kind = ObjectKind::UsbDevice;
    Object header;
    libusb_context* context;
    libusb_device_handle* handle;
    uint32_t interfaces;  // WinUSB handles made from this file and not yet freed
    bool fileClosed;      // CloseHandle came first; the last WinUsb_Free finishes it
};

struct UsbInterfaceObject {
    static constexpr ObjectKind Kind = ObjectKind::UsbInterface;
    Object header;
    UsbDeviceObject* device;
    uint32_t timeout;
};

void Release(UsbDeviceObject* device) {
    libusb_close(device->handle);
    libusb_exit(device->context);
    FreeObject(&device->header);
}

// The device at `wanted`'s port with its ids that can be opened. Among
// several (a card's old entry may linger beside the one that came back), one
// that cannot be opened is passed over. Null when none opens, with the
// error: access denied when any refused us, so that it is what the user hears.
libusb_device_handle* OpenAtPort(libusb_context* context, const PortAddress& wanted, uint32_t* error) {
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) {
        *error = Win32FromLibusb(static_cast<int>(count));
        return nullptr;
    }
    *error = platform::ERROR_FILE_NOT_FOUND;
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < count && handle == nullptr; ++i) {
        PortAddress address;
        if (!AddressOf(list[i], &address) || !SamePort(address, wanted)) continue;
        int result = libusb_open(list[i], &handle);
        if (result == LIBUSB_SUCCESS) break;
        handle = nullptr;
        if (*error != platform::ERROR_ACCESS_DENIED) *error = Win32FromLibusb(result);
    }
    libusb_free_device_list(list, 1);
    return handle;
}

}  // namespace

libusb_context* NewContext() {
    libusb_context* context = nullptr;
    int result = libusb_init(&context);
    if (result != LIBUSB_SUCCESS) {
        SetLastError(Win32FromLibusb(result));
        return nullptr;
    }
    return context;
}

bool AddressOf(libusb_device* device, PortAddress* address) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return false;
    int depth = libusb_get_port_numbers(device, address->ports, MaxPortDepth);
    if (depth < 0) return false;
    address->bus = libusb_get_bus_number(device);
    address->depth = static_cast<uint8_t>(depth);
    address->vendorId = descriptor.idVendor;
    address->productId = descriptor.idProduct;
    return true;
}

platform::Handle OpenUsbDevice(const char16_t* path) {
    PortAddress wanted;
    // A path that names no port names no device, as on Windows.
    if (!ParseDevicePath(path, &wanted)) {
        SetLastError(platform::ERROR_FILE_NOT_FOUND);
        return platform::InvalidHandle();
    }
    auto* device = NewObjectOf<UsbDeviceObject>();
    if (device == nullptr) return platform::InvalidHandle();
    device->context = NewContext();
    if (device->context == nullptr) {
        FreeObject(&device->header);
        return platform::InvalidHandle();
    }
    uint32_t error = 0;
    device->handle = OpenAtPort(device->context, wanted, &error);
    if (device->handle == nullptr) {
        libusb_exit(device->context);
        FreeObject(&device->header);
        SetLastError(error);
        return platform::InvalidHandle();
    }
    return device;
}

bool CloseUsbDevice(Object* object) {
    auto* device = reinterpret_cast<UsbDeviceObject*>(object);
    if (device->fileClosed) return Fail(platform::ERROR_INVALID_HANDLE);
    if (device->interfaces != 0) {
        device->fileClosed = true;
        return true;
    }
    Release(device);
    return true;
}

}  // namespace platform_linux

namespace platform {

using platform_linux::UsbDeviceObject;
using platform_linux::UsbInterfaceObject;

bool WinUsb_Initialize(Handle deviceHandle, Handle* interfaceHandle) {
    auto* device = platform_linux::ObjectAs<UsbDeviceObject>(deviceHandle);
    if (device == nullptr || device->fileClosed) return platform_linux::Fail(ERROR_INVALID_HANDLE);
    if (interfaceHandle == nullptr) return platform_linux::Fail(ERROR_INVALID_PARAMETER);
    // Claimed as WinUSB holds it: the card talks to one program at a time.
    if (device->interfaces == 0) {
        int result = libusb_claim_interface(device->handle, platform_linux::CardInterface);
        if (result != LIBUSB_SUCCESS) return platform_linux::Fail(platform_linux::Win32FromLibusb(result));
    }
    auto* usb = platform_linux::NewObjectOf<UsbInterfaceObject>();
    if (usb == nullptr) {
        if (device->interfaces == 0) libusb_release_interface(device->handle, platform_linux::CardInterface);
        return false;
    }
    usb->device = device;
    usb->timeout = platform_linux::DefaultPipeTimeout;
    ++device->interfaces;
    *interfaceHandle = usb;
    return true;
}

bool WinUsb_Free(Handle interfaceHandle) {
    auto* usb = platform_linux::ObjectAs<UsbInterfaceObject>(interfaceHandle);
    if (usb == nullptr) return false;
    UsbDeviceObject* device = usb->device;
    platform_linux::FreeObject(&usb->header);
    if (--device->interfaces == 0) {
        // Fails only when the device has gone, and then there is nothing to release.
        libusb_release_interface(device->handle, platform_linux::CardInterface);
        if (device->fileClosed) platform_linux::Release(device);
    }
    return true;
}

bool WinUsb_ControlTransfer(Handle interfaceHandle, SetupPacket setupPacket, uint8_t* buffer, uint32_t bufferLength,
                            uint32_t* lengthTransferred, Overlapped* overlapped) {
    if (lengthTransferred != nullptr) *lengthTransferred = 0;
    auto* usb = platform_linux::ObjectAs<UsbInterfaceObject>(interfaceHandle);
    if (usb == nullptr) return false;
    // Transfers are synchronous: the program never overlaps them.
    if (overlapped != nullptr) return platform_linux::Fail(platform_linux::Win32FromLibusb(LIBUSB_ERROR_NOT_SUPPORTED));
    if (bufferLength < setupPacket.length || (buffer == nullptr && setupPacket.length != 0)) {
        return platform_linux::Fail(ERROR_INVALID_PARAMETER);
    }
    int result =
        libusb_control_transfer(usb->device->handle, setupPacket.requestType, setupPacket.request, setupPacket.value,
                                setupPacket.index, buffer, setupPacket.length, usb->timeout);
    if (result < 0) return platform_linux::Fail(platform_linux::Win32FromLibusb(result));
    if (lengthTransferred != nullptr) *lengthTransferred = static_cast<uint32_t>(result);
    return true;
}

bool WinUsb_SetPipePolicy(Handle interfaceHandle, uint8_t pipeId, uint32_t policyType, uint32_t valueLength,
                          void* value) {
    auto* usb = platform_linux::ObjectAs<UsbInterfaceObject>(interfaceHandle);
    if (usb == nullptr) return false;
    // Only the control pipe's timeout is ever set; 0 waits for good, in
    // libusb as in WinUSB.
    if (pipeId != 0 || policyType != PIPE_TRANSFER_TIMEOUT || valueLength != sizeof(uint32_t) || value == nullptr) {
        return platform_linux::Fail(ERROR_INVALID_PARAMETER);
    }
    usb->timeout = *static_cast<const uint32_t*>(value);
    return true;
}

}  // namespace platform
