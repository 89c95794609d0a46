// The card port's scan on Windows: the USB device interfaces through SetupAPI,
// one at a time, with the ids read from each interface path.
#include <cstddef>

#include "platform/card_port.h"
#include "platform/kernel.h"
#include "platform/usb.h"
#include "platform/winusb/device_path_ids.h"

namespace {

// The detail buffer: the fixed part and room for a path of 259 units and its 0.
struct DetailArea {
    uint32_t cbSize;
    char16_t devicePath[platform::DevicePathCapacity];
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

}  // namespace

namespace platform {

bool NextUsbDevice(UsbScan& scan, DeviceRef& device, ErrorCode& error) {
    // The device information set is made at the first step and kept to the end.
    if (!IsValidHandle(scan.handle)) {
        scan.handle = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        scan.next = 0;
    }
    for (;;) {
        // Advanced before any call, so no index is asked for twice.
        uint32_t index = scan.next++;

        DeviceInterfaceData interfaceData{};
        interfaceData.cbSize = sizeof(interfaceData);
        if (!SetupDiEnumDeviceInterfaces(scan.handle, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, index, &interfaceData)) {
            uint32_t last = GetLastError();
            error = last == ERROR_NO_MORE_ITEMS ? ErrorCode::Ok : ErrorFromWin32(last);
            return false;
        }

        DetailArea detail;
        detail.cbSize = DeviceInterfaceDetailFixedSize;
        detail.devicePath[0] = 0;
        if (!SetupDiGetDeviceInterfaceDetailW(scan.handle, &interfaceData,
                                              reinterpret_cast<DeviceInterfaceDetailData*>(&detail), sizeof(detail),
                                              nullptr, nullptr)) {
            uint32_t last = GetLastError();
            // A device whose path does not fit cannot be kept, so it cannot be
            // listed; ending the scan there would also hide every device after
            // it and skip the removals that follow the scan. It is passed over.
            if (last == ERROR_INSUFFICIENT_BUFFER) continue;
            error = ErrorFromWin32(last);
            return false;
        }
        // SetupAPI terminates the path within the buffer; this only keeps a
        // path that filled it from being read past the end.
        detail.devicePath[DevicePathCapacity - 1] = 0;

        uint32_t i = 0;
        for (; detail.devicePath[i] != 0; ++i) device.path[i] = detail.devicePath[i];
        device.path[i] = 0;
        device.vendorId = winusb_port::ReadHexAfterKey(device.path, u"vid_");
        device.productId = winusb_port::ReadHexAfterKey(device.path, u"pid_");
        return true;
    }
}

void EndUsbScan(UsbScan& scan) {
    if (IsValidHandle(scan.handle)) {
        SetupDiDestroyDeviceInfoList(scan.handle);
        scan.handle = InvalidHandle();
    }
}

}  // namespace platform

namespace winusb_port {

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

}  // namespace winusb_port
