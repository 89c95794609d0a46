// SetupAPI's part over libusb: a device information set is the list of USB
// devices present when it was made, each by its port path, in bus and port
// order so that a listing reads the same every time.
#include <libusb.h>

#include <cstdlib>

#include "platform/linux/errors.h"
#include "platform/linux/usb_device.h"
#include "platform/setupapi_detail_rules.h"
#include "platform/usb.h"

namespace platform_linux {
namespace {

constexpr uint32_t ERROR_INVALID_USER_BUFFER = setupapi_rules::InvalidUserBufferError;
static_assert(setupapi_rules::InsufficientBufferError == platform::ERROR_INSUFFICIENT_BUFFER);
constexpr uint32_t SPINT_ACTIVE = 1;

// A snapshot: members are copied addresses that hold no libusb object, so the set outlives the
// context it was read through. SetupDiDestroyDeviceInfoList frees both the array and the object.
struct DeviceSetObject {
    static constexpr ObjectKind Kind = ObjectKind::DeviceSet;
    Object header;
    uint32_t count;
    PortAddress* members;  // from malloc; null when there are none
};

bool SameGuid(const platform::Guid& left, const platform::Guid& right) {
    if (left.data1 != right.data1 || left.data2 != right.data2 || left.data3 != right.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (left.data4[i] != right.data4[i]) return false;
    }
    return true;
}

// Orders by bus, then port by port, with a hub ahead of what hangs below it: 1-2 comes before
// 1-2.1, which comes before 1-3. A root hub has depth 0 and so leads its bus. Ports are compared
// as numbers, so 1-2 precedes 1-10.
bool Before(const PortAddress& left, const PortAddress& right) {
    if (left.bus != right.bus) return left.bus < right.bus;
    for (uint32_t i = 0; i < left.depth && i < right.depth; ++i) {
        if (left.ports[i] != right.ports[i]) return left.ports[i] < right.ports[i];
    }
    return left.depth < right.depth;
}

// Insertion sort: a machine has tens of devices at most.
void SortByPort(PortAddress* members, uint32_t count) {
    // Everything before `i` is already sorted; larger members shift up one place until `moving`
    // fits. With a count of 0 the loop never runs, so null members are fine.
    for (uint32_t i = 1; i < count; ++i) {
        PortAddress moving = members[i];
        uint32_t at = i;
        for (; at > 0 && Before(moving, members[at - 1]); --at) members[at] = members[at - 1];
        members[at] = moving;
    }
}

// The devices present now, read through a context made for this scan.
bool ReadDevices(DeviceSetObject* set) {
    libusb_context* context = NewContext();
    if (context == nullptr) return false;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) {
        libusb_exit(context);
        return Fail(Win32FromLibusb(static_cast<int>(count)));
    }
    bool ok = true;
    // An empty list skips the allocation, since calloc of zero items may return null and would be
    // mistaken for running out of memory.
    if (count > 0) {
        set->members = static_cast<PortAddress*>(std::calloc(static_cast<size_t>(count), sizeof(PortAddress)));
        ok = set->members != nullptr;
    }
    // `count` advances only when an address was read, so a skipped device's slot is reused and the
    // members stay without gaps. Both fields are used without being set here first, so they must
    // start as zero from NewObjectOf.
    for (ssize_t i = 0; ok && i < count; ++i) {
        // A device that cannot tell its port or ids cannot be named by a path.
        if (AddressOf(list[i], &set->members[set->count])) ++set->count;
    }
    // The list and its device references go before the context they belong to, on success and
    // failure alike.
    libusb_free_device_list(list, 1);
    libusb_exit(context);
    if (!ok) return Fail(platform::ERROR_NOT_ENOUGH_MEMORY);
    SortByPort(set->members, set->count);
    return true;
}

}  // namespace
}  // namespace platform_linux

namespace platform {

using platform_linux::DeviceSetObject;

// Makes the set that the other calls work on; the caller ends it with
// SetupDiDestroyDeviceInfoList. Failure gives InvalidHandle(), not null. A class other than the
// USB device interface gives a valid, empty set.
Handle SetupDiGetClassDevsW(const Guid* classGuid, const char16_t*, Handle, uint32_t flags) {
    if (classGuid == nullptr || (flags & DIGCF_DEVICEINTERFACE) == 0) {
        platform_linux::SetLastError(ERROR_INVALID_PARAMETER);
        return InvalidHandle();
    }
    auto* set = platform_linux::NewObjectOf<DeviceSetObject>();
    if (set == nullptr) return InvalidHandle();
    // Every USB device exposes the USB device interface; no other class has members here.
    if (platform_linux::SameGuid(*classGuid, GUID_DEVINTERFACE_USB_DEVICE) && !platform_linux::ReadDevices(set)) {
        // The reason is kept aside while cleaning up, so that freeing cannot replace the error the
        // caller will read.
        uint32_t error = GetLastError();
        std::free(set->members);
        platform_linux::FreeObject(&set->header);
        platform_linux::SetLastError(error);
        return InvalidHandle();
    }
    return set;
}

// Called with memberIndex 0, 1, 2 and so on until it fails with ERROR_NO_MORE_ITEMS: a set of
// three answers 0 to 2 and ends at 3.
bool SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, void*, const Guid* interfaceClassGuid, uint32_t memberIndex,
                                 DeviceInterfaceData* deviceInterfaceData) {
    auto* set = platform_linux::ObjectAs<DeviceSetObject>(deviceInfoSet);
    if (set == nullptr) return false;
    if (interfaceClassGuid == nullptr || deviceInterfaceData == nullptr) {
        return platform_linux::Fail(ERROR_INVALID_PARAMETER);
    }
    // The caller must fill in cbSize beforehand; a different size means a different layout, so
    // nothing is written.
    if (deviceInterfaceData->cbSize != sizeof(DeviceInterfaceData)) {
        return platform_linux::Fail(platform_linux::ERROR_INVALID_USER_BUFFER);
    }
    if (memberIndex >= set->count) return platform_linux::Fail(ERROR_NO_MORE_ITEMS);
    deviceInterfaceData->interfaceClassGuid = *interfaceClassGuid;
    deviceInterfaceData->flags = platform_linux::SPINT_ACTIVE;
    deviceInterfaceData->reserved = uintptr_t{memberIndex} + 1;  // which member the detail call is about
    return true;
}

bool SetupDiGetDeviceInterfaceDetailW(Handle deviceInfoSet, DeviceInterfaceData* deviceInterfaceData,
                                      DeviceInterfaceDetailData* detail, uint32_t detailSize, uint32_t* requiredSize,
                                      void*) {
    auto* set = platform_linux::ObjectAs<DeviceSetObject>(deviceInfoSet);
    if (set == nullptr) return false;
    // `reserved` holds the index plus one, so 0 marks data no enumeration has filled in. In a set
    // of three, 1 to 3 are valid and name members 0 to 2.
    if (deviceInterfaceData == nullptr || deviceInterfaceData->reserved == 0 ||
        deviceInterfaceData->reserved > set->count) {
        return platform_linux::Fail(ERROR_INVALID_PARAMETER);
    }
    char16_t path[platform_linux::DevicePathUnits];
    platform_linux::FormatDevicePath(set->members[deviceInterfaceData->reserved - 1], path);
    uint32_t units = 0;
    while (path[units] != 0) ++units;
    uint32_t required =
        setupapi_rules::DetailBytesNeeded(static_cast<uint32_t>(DeviceInterfaceDetailPathOffset), units);
    // Stored before the buffer is judged, so a call that fails for its buffer still tells the
    // caller how large one must be.
    if (requiredSize != nullptr) *requiredSize = required;
    uint32_t error = setupapi_rules::DetailBufferError(detail != nullptr, detail != nullptr ? detail->cbSize : 0,
                                                       DeviceInterfaceDetailFixedSize, detailSize, required);
    if (error != 0) return platform_linux::Fail(error);
    char16_t* out = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(detail) + DeviceInterfaceDetailPathOffset);
    // `units` leaves out the terminator, so the loop runs through i == units to copy it too.
    for (uint32_t i = 0; i <= units; ++i) out[i] = path[i];
    return true;
}

// The members go first, as the pointer to them lives in the object being freed.
bool SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) {
    auto* set = platform_linux::ObjectAs<DeviceSetObject>(deviceInfoSet);
    if (set == nullptr) return false;
    std::free(set->members);
    platform_linux::FreeObject(&set->header);
    return true;
}

}  // namespace platform
