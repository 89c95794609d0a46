#include "usb/device_scan.h"

#include <cstddef>

#include "platform/kernel.h"
#include "platform/usb.h"
#include "text/text_buffer.h"

namespace {

// The detail buffer: the fixed part and room for a path of 259 units and its 0.
struct DetailArea {
    uint32_t cbSize;
    char16_t devicePath[DevicePathCapacity];
};
static_assert(sizeof(DetailArea) == 524);
static_assert(offsetof(DetailArea, devicePath) == platform::DeviceInterfaceDetailPathOffset);

uint32_t LengthOf(const char16_t* text) {
    uint32_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// Where `key` first occurs in `text`, or null.
const char16_t* Find(const char16_t* text, uint32_t textLength, const char16_t* key, uint32_t keyLength) {
    for (uint32_t start = 0; start + keyLength <= textLength; ++start) {
        uint32_t i = 0;
        while (i < keyLength && text[start + i] == key[i]) ++i;
        if (i == keyLength) return text + start;
    }
    return nullptr;
}

bool Passes(int32_t filter, uint16_t id) { return filter == -1 || filter == static_cast<int32_t>(id); }

}  // namespace

DeviceScan NewDeviceScan() {
    DeviceScan scan{};
    scan.error = ErrorCode::Ok;
    scan.vendorFilter = -1;
    scan.productFilter = -1;
    scan.deviceInfoSet = platform::InvalidHandle();
    scan.memberIndex = 0;
    return scan;
}

bool NextDevice(DeviceScan& scan) {
    if (!platform::IsValidHandle(scan.deviceInfoSet)) {
        scan.deviceInfoSet = platform::SetupDiGetClassDevsW(&platform::GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                                            platform::DIGCF_PRESENT | platform::DIGCF_DEVICEINTERFACE);
        scan.memberIndex = 0;
    }
    for (;;) {
        // Advanced before any call, so no index is asked for twice.
        uint32_t index = scan.memberIndex++;

        platform::DeviceInterfaceData interfaceData{};
        interfaceData.cbSize = sizeof(interfaceData);
        if (!platform::SetupDiEnumDeviceInterfaces(scan.deviceInfoSet, nullptr, &platform::GUID_DEVINTERFACE_USB_DEVICE,
                                                   index, &interfaceData)) {
            uint32_t error = platform::GetLastError();
            scan.error = error == platform::ERROR_NO_MORE_ITEMS ? ErrorCode::Ok : ErrorFromWin32(error);
            return false;
        }

        DetailArea detail;
        detail.cbSize = platform::DeviceInterfaceDetailFixedSize;
        detail.devicePath[0] = 0;
        if (!platform::SetupDiGetDeviceInterfaceDetailW(scan.deviceInfoSet, &interfaceData,
                                                        reinterpret_cast<platform::DeviceInterfaceDetailData*>(&detail),
                                                        sizeof(detail), nullptr, nullptr)) {
            uint32_t error = platform::GetLastError();
            // A device whose path does not fit cannot be kept, so it cannot be
            // listed; ending the scan there would also hide every device after
            // it and skip the removals that follow the scan. It is passed over.
            if (error == platform::ERROR_INSUFFICIENT_BUFFER) continue;
            scan.error = ErrorFromWin32(error);
            return false;
        }
        // SetupAPI terminates the path within the buffer; this only keeps a
        // path that filled it from being read past the end.
        detail.devicePath[DevicePathCapacity - 1] = 0;

        TextBuffer path = BufferOver(scan.device.path);
        Assign(path, SliceOf(detail.devicePath));
        Terminate(path);

        scan.device.vendorId = ReadHexAfterKey(scan.device.path, u"vid_");
        scan.device.productId = ReadHexAfterKey(scan.device.path, u"pid_");
        if (Passes(scan.vendorFilter, scan.device.vendorId) && Passes(scan.productFilter, scan.device.productId)) {
            return true;
        }
    }
}

void DestroyScanSet(DeviceScan& scan) {
    if (platform::IsValidHandle(scan.deviceInfoSet)) {
        platform::SetupDiDestroyDeviceInfoList(scan.deviceInfoSet);
        scan.deviceInfoSet = platform::InvalidHandle();
    }
}

uint16_t ReadHexAfterKey(const char16_t* text, const char16_t* key) {
    uint32_t textLength = LengthOf(text);
    uint32_t keyLength = LengthOf(key);
    if (textLength == 0 || keyLength > textLength) return 0;
    const char16_t* found = Find(text, textLength, key, keyLength);
    if (found == nullptr) return 0;

    const char16_t* digits = found + keyLength;
    uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value = static_cast<uint16_t>(value * 16);
        char16_t unit = digits[i];
        if (unit == 0) return 0;
        if (unit >= u'0' && unit <= u'9') {
            value = static_cast<uint16_t>(value + (unit - u'0'));
        } else if (unit >= u'a' && unit <= u'f') {
            value = static_cast<uint16_t>(value + (unit - u'a' + 10));
        } else if (unit >= u'A' && unit <= u'F') {
            value = static_cast<uint16_t>(value + (unit - u'A' + 10));
        }
    }
    return value;
}
