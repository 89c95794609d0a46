// The card port on Linux: libusb, straight, through the program's one
// context (platform/linux/usb_context.h). A device's path is where it is
// plugged in (platform/linux/usb_path.h); opening a path takes the device
// now at that port with those ids, and the libusb handle serves for the
// claimed interface as well.
#include <libusb.h>

#include <cstdlib>

#include "platform/card_port.h"
#include "platform/linux/errors.h"
#include "platform/linux/port_now.h"
#include "platform/linux/usb_context.h"
#include "platform/linux/usb_path.h"

namespace platform_linux {
namespace {

// Milliseconds a control transfer may take until SetTransferTimeout says
// otherwise: a card answers every request well within a second, and a
// request that never ends would hold the program for good.
constexpr uint32_t DefaultTimeout = 1000;
constexpr int CardInterface = 0;

// What a link's handles point to: the libusb handle, and the context it
// came from, which must outlive it.
struct OpenCard {
    libusb_device_handle* handle;
    UsbContext* context;
};

libusb_device_handle* HandleOf(platform::Handle handle) { return static_cast<OpenCard*>(handle)->handle; }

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

bool Before(const PortAddress& left, const PortAddress& right) {
    if (left.bus != right.bus) return left.bus < right.bus;
    for (uint32_t i = 0; i < left.depth && i < right.depth; ++i) {
        if (left.ports[i] != right.ports[i]) return left.ports[i] < right.ports[i];
    }
    return left.depth < right.depth;
}

// What a scan holds: libusb's list, in bus and port order so that a listing
// reads the same every time, each device with its address.
struct Listing {
    UsbContext* context;
    libusb_device** devices;  // libusb's list, freed with it
    uint32_t count;           // devices that could tell their port and ids
    PortAddress* addresses;   // one for each of the first count devices
};

// Insertion sort: a machine has tens of devices, a test bench a few hundred.
void SortByPort(Listing& listing) {
    for (uint32_t i = 1; i < listing.count; ++i) {
        PortAddress address = listing.addresses[i];
        libusb_device* device = listing.devices[i];
        uint32_t at = i;
        for (; at > 0 && Before(address, listing.addresses[at - 1]); --at) {
            listing.addresses[at] = listing.addresses[at - 1];
            listing.devices[at] = listing.devices[at - 1];
        }
        listing.addresses[at] = address;
        listing.devices[at] = device;
    }
}

// Takes the held `context` over, in the listing on success and released on
// failure.
ErrorCode TakeListing(UsbContext* context, Listing*& out) {
    auto* listing = static_cast<Listing*>(std::calloc(1, sizeof(Listing)));
    libusb_device** devices = nullptr;
    ssize_t count = listing == nullptr ? 0 : libusb_get_device_list(context->context, &devices);
    if (listing == nullptr || count < 0) {
        std::free(listing);
        ReleaseContext(context);
        return listing == nullptr ? ErrorCode::OutOfMemory : ErrorFromLibusb(static_cast<int>(count));
    }
    listing->context = context;
    listing->devices = devices;
    listing->addresses = static_cast<PortAddress*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(PortAddress)));
    if (listing->addresses == nullptr) {
        libusb_free_device_list(devices, 1);
        std::free(listing);
        ReleaseContext(context);
        return ErrorCode::OutOfMemory;
    }
    // A device that cannot tell its port or ids cannot be named by a path:
    // it moves behind the counted ones, to be freed with the list.
    for (ssize_t i = 0; i < count; ++i) {
        PortAddress address;
        if (!AddressOf(devices[i], &address)) continue;
        libusb_device* device = devices[i];
        devices[i] = devices[listing->count];
        devices[listing->count] = device;
        listing->addresses[listing->count++] = address;
    }
    SortByPort(*listing);
    out = listing;
    return ErrorCode::Ok;
}

// A scan is taken once for a command, and everything chosen from it ("the
// only card", "all of them") depends on its being whole: it is read from a
// fresh context, which sees every device the system has now, whatever
// hotplug events were lost. The fresh context then serves the opens.
ErrorCode TakeScanListing(Listing*& out) {
    ErrorCode error = ErrorCode::Ok;
    UsbContext* fresh = FreshContext(error);
    if (fresh == nullptr) return error;
    return TakeListing(fresh, out);
}

void FreeListing(Listing* listing) {
    libusb_free_device_list(listing->devices, 1);
    std::free(listing->addresses);
    ReleaseContext(listing->context);
    std::free(listing);
}

// Opens the first device in the context's list at `wanted`'s port with its
// ids and, when `address` is not 0, at that address. Among several (a
// card's old entry may linger beside the one that came back), one that
// cannot be opened is passed over; when none opens, access denied wins, so
// that it is what the user hears. NotFound when the list has none.
ErrorCode OpenListed(UsbContext* context, const PortAddress& wanted, uint8_t address, libusb_device_handle** handle) {
    libusb_device** devices = nullptr;
    ssize_t count = libusb_get_device_list(context->context, &devices);
    if (count < 0) return ErrorFromLibusb(static_cast<int>(count));
    ErrorCode error = ErrorCode::NotFound;
    for (ssize_t i = 0; i < count && error != ErrorCode::Ok; ++i) {
        if (libusb_get_bus_number(devices[i]) != wanted.bus) continue;
        if (address != 0 && libusb_get_device_address(devices[i]) != address) continue;
        PortAddress at;
        if (!AddressOf(devices[i], &at) || !SamePort(at, wanted)) continue;
        int result = libusb_open(devices[i], handle);
        if (result == LIBUSB_SUCCESS) {
            error = ErrorCode::Ok;
        } else {
            *handle = nullptr;
            error = NoOpenAtPort(error, ErrorFromLibusb(result));
        }
    }
    libusb_free_device_list(devices, 1);
    return error;
}

// The device at `wanted`'s port with its ids, as the kernel has it now. A
// card polled while it restarts asks this ten times a second, so it reads
// the one port's entry in sysfs, not every device's: the port's address
// there picks the entry in the serving context's list. A list without it
// is behind the system (the hotplug event for the card's return has not
// come, or never will), and then a fresh context is read and serves from
// then on; the old address is never opened as the card, since it is not the
// one sysfs gives. Where sysfs cannot be read, every open reads a fresh
// context, as slow as that is.
ErrorCode OpenAtPort(const PortAddress& wanted, OpenCard** opened) {
    PortNow now = ReadPortNow(wanted);
    if (now.state == PortState::Empty) return ErrorCode::NotFound;
    if (now.state == PortState::Present && (now.vendorId != wanted.vendorId || now.productId != wanted.productId)) {
        return ErrorCode::NotFound;
    }
    auto* card = static_cast<OpenCard*>(std::calloc(1, sizeof(OpenCard)));
    if (card == nullptr) return ErrorCode::OutOfMemory;
    ErrorCode error = ErrorCode::Ok;
    UsbContext* context = AcquireContext(error);
    bool renewed = false;
    if (context != nullptr && now.state == PortState::Unknown) {
        UsbContext* fresh = RenewContext(context, error);
        ReleaseContext(context);
        context = fresh;
        renewed = true;
    }
    while (context != nullptr) {
        error = OpenListed(context, wanted, now.address, &card->handle);
        if (error != ErrorCode::NotFound || renewed) break;
        UsbContext* fresh = RenewContext(context, error);
        ReleaseContext(context);
        context = fresh;
        renewed = true;
    }
    if (error == ErrorCode::Ok) {
        // The open handle keeps its device, and the card its context.
        card->context = context;
        *opened = card;
        return ErrorCode::Ok;
    }
    if (context != nullptr) ReleaseContext(context);
    std::free(card);
    return error;
}

}  // namespace
}  // namespace platform_linux

namespace platform {

using platform_linux::HandleOf;

bool NextUsbDevice(UsbScan& scan, DeviceRef& device, ErrorCode& error) {
    if (!IsValidHandle(scan.handle)) {
        platform_linux::Listing* listing = nullptr;
        error = platform_linux::TakeScanListing(listing);
        if (error != ErrorCode::Ok) return false;
        scan.handle = listing;
        scan.next = 0;
        scan.count = listing->count;
    }
    auto* listing = static_cast<platform_linux::Listing*>(scan.handle);
    if (scan.next >= listing->count) {
        error = ErrorCode::Ok;
        return false;
    }
    const platform_linux::PortAddress& address = listing->addresses[scan.next++];
    static_assert(platform_linux::DevicePathUnits <= DevicePathCapacity);
    platform_linux::FormatDevicePath(address, device.path);
    device.vendorId = address.vendorId;
    device.productId = address.productId;
    return true;
}

void EndUsbScan(UsbScan& scan) {
    if (IsValidHandle(scan.handle)) {
        platform_linux::FreeListing(static_cast<platform_linux::Listing*>(scan.handle));
        scan.handle = InvalidHandle();
    }
}

void ReleaseLink(UsbLink& link) {
    if (IsValidHandle(link.usbHandle)) {
        // Fails only when the device has gone, and then there is nothing to release.
        libusb_release_interface(HandleOf(link.usbHandle), platform_linux::CardInterface);
        link.usbHandle = InvalidHandle();
    }
    if (IsValidHandle(link.fileHandle)) {
        auto* card = static_cast<platform_linux::OpenCard*>(link.fileHandle);
        libusb_close(card->handle);
        platform_linux::ReleaseContext(card->context);
        std::free(card);
        link.fileHandle = InvalidHandle();
    }
}

ErrorCode OpenPath(UsbLink& link, const char16_t* path) {
    ReleaseLink(link);
    link.timeout = 0;
    platform_linux::PortAddress wanted;
    // A path that names no port names no device.
    if (!platform_linux::ParseDevicePath(path, &wanted)) return ErrorCode::NotFound;
    platform_linux::OpenCard* card = nullptr;
    ErrorCode error = platform_linux::OpenAtPort(wanted, &card);
    if (error == ErrorCode::Ok) link.fileHandle = card;
    return error;
}

ErrorCode ClaimInterface(UsbLink& link) {
    if (!IsValidHandle(link.fileHandle)) return ErrorCode::InvalidHandle;
    // The card talks to one program at a time: Busy while another holds it.
    int result = libusb_claim_interface(HandleOf(link.fileHandle), platform_linux::CardInterface);
    if (result != LIBUSB_SUCCESS) return platform_linux::ErrorFromLibusb(result);
    link.usbHandle = link.fileHandle;
    return ErrorCode::Ok;
}

ErrorCode SetTransferTimeout(UsbLink& link, uint32_t milliseconds) {
    if (!IsValidHandle(link.usbHandle)) return ErrorCode::InvalidHandle;
    // 0 waits for good in libusb too; the link's own 0 means the default.
    link.timeout = milliseconds == 0 ? UINT32_MAX : milliseconds;
    return ErrorCode::Ok;
}

TransferResult ControlTransfer(UsbLink& link, const SetupPacket& setup, uint8_t* data) {
    if (!IsValidHandle(link.usbHandle)) return TransferResult{ErrorCode::InvalidHandle, 0};
    uint32_t timeout = link.timeout == 0            ? platform_linux::DefaultTimeout
                       : link.timeout == UINT32_MAX ? 0
                                                    : link.timeout;
    int result = libusb_control_transfer(HandleOf(link.usbHandle), setup.requestType, setup.request, setup.value,
                                         setup.index, data, setup.length, timeout);
    if (result < 0) return TransferResult{platform_linux::ErrorFromLibusb(result), 0};
    return TransferResult{ErrorCode::Ok, static_cast<uint32_t>(result)};
}

}  // namespace platform
