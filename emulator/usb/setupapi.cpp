// Emulated SetupAPI: device information sets over the registered devices,
// with the real buffer contract (cbSize checks, ERROR_INSUFFICIENT_BUFFER,
// ERROR_NO_MORE_ITEMS past the last interface; platform/setupapi_detail_rules.h).
#include <cstring>
#include <utility>

#include "emulator/usb/devices.h"
#include "platform/setupapi_detail_rules.h"
#include "platform/usb.h"

namespace platform {

using emulator::Call;
using emulator::Record;
using emulator::internal::Guard;
using emulator::internal::StateMutex;
using emulator::usb_internal::DeviceSet;
using emulator::internal::FailCall;
using emulator::usb_internal::TheRegistry;

namespace {

// DetailBufferError's result goes to FailCall as it is, so the build stops if the shared rules and
// the platform header disagree on this code.
static_assert(setupapi_rules::InsufficientBufferError == ERROR_INSUFFICIENT_BUFFER);
constexpr uint32_t ERROR_INVALID_USER_BUFFER = setupapi_rules::InvalidUserBufferError;
constexpr uint32_t SPINT_ACTIVE = 1;

// A null GUID matches nothing, so callers need no null check before they compare.
bool SameGuid(const Guid* guid, const Guid& other) {
    return guid != nullptr && std::memcmp(guid, &other, sizeof(Guid)) == 0;
}

// A null GUID is logged as zeros, so the byte that follows it in the record keeps its offset.
void AppendGuid(std::vector<uint8_t>& bytes, const Guid* guid) {
    Guid value{};
    if (guid != nullptr) value = *guid;
    emulator::usb_internal::AppendBytes(bytes, &value, sizeof value);
}

}  // namespace

// The set is a snapshot of device ids. A device unplugged later stays in it and still gives its
// path, and only opening that path then fails. The enumerator string is logged but does not
// filter.
Handle SetupDiGetClassDevsW(const Guid* classGuid, const char16_t* enumerator, Handle parentWindow, uint32_t flags) {
    Guard guard(StateMutex());
    Call call{"SetupDiGetClassDevsW", enumerator != nullptr ? std::u16string(enumerator) : u"", {}, 0, flags, true, 0};
    call.bytes.reserve(sizeof(Guid) + 1);  // one allocation: a scan makes a set each time
    AppendGuid(call.bytes, classGuid);
    call.bytes.push_back(parentWindow != nullptr);

    auto& registry = TheRegistry();
    // The fault comes before any set is made, and the failure value of this call is
    // InvalidHandle(), not null.
    if (registry.classDevsFault && registry.classDevsFault->Trips()) {
        FailCall(call, registry.classDevsFault->error);
        return InvalidHandle();
    }
    auto set = std::make_shared<DeviceSet>();
    // Another class, or a missing DIGCF_DEVICEINTERFACE, is no error here. The caller gets a valid
    // empty set and learns of it from ERROR_NO_MORE_ITEMS at index 0.
    if (SameGuid(classGuid, GUID_DEVINTERFACE_USB_DEVICE) && (flags & DIGCF_DEVICEINTERFACE) != 0) {
        int64_t now = emulator::usb_internal::NowMs();
        for (emulator::DeviceId id = 0; id < registry.devices.size(); ++id) {
            // Without DIGCF_PRESENT the test is skipped, so unplugged devices are listed too.
            bool wanted = (flags & DIGCF_PRESENT) == 0 || emulator::usb_internal::Present(registry.devices[id], now);
            if (wanted) set->members.push_back(id);
        }
    }
    Handle handle = emulator::internal::AddHandle(set);
    call.handle = reinterpret_cast<uintptr_t>(handle);
    Record(std::move(call));
    return handle;
}

// Callers count memberIndex up from 0 until ERROR_NO_MORE_ITEMS. With two members, 0 and 1 succeed
// and 2 ends the scan.
bool SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, void* deviceInfoData, const Guid* interfaceClassGuid,
                                 uint32_t memberIndex, DeviceInterfaceData* deviceInterfaceData) {
    Guard guard(StateMutex());
    Call call{"SetupDiEnumDeviceInterfaces", {}, {}, reinterpret_cast<uintptr_t>(deviceInfoSet), memberIndex, true, 0};
    call.bytes.push_back(deviceInfoData != nullptr);

    auto set = emulator::internal::FindHandleAs<DeviceSet>(deviceInfoSet);
    if (!set) return FailCall(call, ERROR_INVALID_HANDLE);
    // The caller must fill in cbSize before the call, as this is checked before anything is
    // written to the structure.
    if (deviceInterfaceData == nullptr || deviceInterfaceData->cbSize != sizeof(DeviceInterfaceData)) {
        return FailCall(call, ERROR_INVALID_USER_BUFFER);
    }
    // Looked up before the end-of-list test, so a fault can also strike past the last member. In a
    // set of two, a fault at index 2 that trips replaces ERROR_NO_MORE_ITEMS.
    auto fault = TheRegistry().enumerationFaults.find(memberIndex);
    if (fault != TheRegistry().enumerationFaults.end() && fault->second.Trips())
        return FailCall(call, fault->second.error);
    if (!SameGuid(interfaceClassGuid, GUID_DEVINTERFACE_USB_DEVICE) || memberIndex >= set->members.size()) {
        return FailCall(call, ERROR_NO_MORE_ITEMS);
    }
    deviceInterfaceData->interfaceClassGuid = *interfaceClassGuid;
    deviceInterfaceData->flags = SPINT_ACTIVE;
    // Stored one higher than the index, so member 0 gives 1 and a structure still zeroed by its
    // caller cannot pass for the first member.
    deviceInterfaceData->reserved = uintptr_t{memberIndex} + 1;  // which member, for the detail call
    Record(std::move(call));
    return true;
}

// Meant to be called twice for each interface: once to learn the size, which ends in an error, and
// once with a buffer of that size. Both calls go into the log, and only the successful one carries
// the path as its text.
bool SetupDiGetDeviceInterfaceDetailW(Handle deviceInfoSet, DeviceInterfaceData* deviceInterfaceData,
                                      DeviceInterfaceDetailData* detail, uint32_t detailSize, uint32_t* requiredSize,
                                      void* deviceInfoData) {
    Guard guard(StateMutex());
    Call call{
        "SetupDiGetDeviceInterfaceDetailW", {}, {}, reinterpret_cast<uintptr_t>(deviceInfoSet), detailSize, true, 0};
    uint32_t cbSize = 0;
    // Copied out as raw bytes, and left 0 when there is no buffer. The record holds it low byte
    // first, so a cbSize of 8 is logged as 8, 0, 0, 0.
    if (detail != nullptr) std::memcpy(&cbSize, detail, sizeof(cbSize));
    // In one go, not a byte at a time: a scan makes this call for every device.
    call.bytes = {static_cast<uint8_t>(cbSize),       static_cast<uint8_t>(cbSize >> 8),
                  static_cast<uint8_t>(cbSize >> 16), static_cast<uint8_t>(cbSize >> 24),
                  requiredSize != nullptr,            deviceInfoData != nullptr};

    auto set = emulator::internal::FindHandleAs<DeviceSet>(deviceInfoSet);
    if (!set) return FailCall(call, ERROR_INVALID_HANDLE);
    // The reserved field must be a value the enumeration could have stored for this set. With two
    // members 1 and 2 pass, while 0 and 3 fail, so the subtraction below cannot wrap and the index
    // stays in range.
    if (deviceInterfaceData == nullptr || deviceInterfaceData->cbSize != sizeof(DeviceInterfaceData) ||
        deviceInterfaceData->reserved == 0 || deviceInterfaceData->reserved > set->members.size()) {
        return FailCall(call, ERROR_INVALID_PARAMETER);
    }
    uint32_t memberIndex = static_cast<uint32_t>(deviceInterfaceData->reserved - 1);
    auto fault = TheRegistry().detailFaults.find(memberIndex);
    if (fault != TheRegistry().detailFaults.end() && fault->second.Trips()) return FailCall(call, fault->second.error);

    // Members hold device ids, which differ from positions once a device was left out. With
    // members 0 and 2, index 1 leads to device 2.
    const std::u16string& path = TheRegistry().devices[set->members[memberIndex]].path;
    uint32_t needed = setupapi_rules::DetailBytesNeeded(static_cast<uint32_t>(DeviceInterfaceDetailPathOffset),
                                                        static_cast<uint32_t>(path.size()));
    // Written before the buffer is judged, because the sizing call is expected to fail and still
    // needs the number.
    if (requiredSize != nullptr) *requiredSize = needed;
    uint32_t error = setupapi_rules::DetailBufferError(detail != nullptr, cbSize, DeviceInterfaceDetailFixedSize,
                                                       detailSize, needed);
    if (error != 0) return FailCall(call, error);

    auto* out = reinterpret_cast<uint8_t*>(detail) + DeviceInterfaceDetailPathOffset;
    // One unit more than the path's length, to take the terminator along. A path of 10 characters
    // copies 22 bytes.
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    call.text = path;
    Record(std::move(call));
    return true;
}

bool SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) {
    Guard guard(StateMutex());
    Call call{"SetupDiDestroyDeviceInfoList", {}, {}, reinterpret_cast<uintptr_t>(deviceInfoSet), 0, true, 0};
    // A handle that does not resolve to a device set is refused and left in place, so this call
    // cannot close a file or a WinUSB interface by mistake.
    if (!emulator::internal::FindHandleAs<DeviceSet>(deviceInfoSet)) return FailCall(call, ERROR_INVALID_HANDLE);
    emulator::internal::RemoveHandle(deviceInfoSet);
    Record(std::move(call));
    return true;
}

}  // namespace platform
