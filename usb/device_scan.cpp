/*
 * Steps through the port's USB devices and stops at those whose vendor and product ids both pass
 * the filters.
 */
#include "usb/device_scan.h"

namespace {

// The filter is wider than an id, so -1 cannot be confused with id 0xFFFF, which widens to 65535.
bool Passes(int32_t filter, uint16_t id) { return filter == -1 || filter == static_cast<int32_t>(id); }

}  // namespace

DeviceScan NewDeviceScan() {
    DeviceScan scan{};
    scan.error = ErrorCode::Ok;
    scan.vendorFilter = -1;
    scan.productFilter = -1;
    scan.port = platform::NewUsbScan();
    return scan;
}

bool NextDevice(DeviceScan& scan) {
    while (platform::NextUsbDevice(scan.port, scan.device, scan.error)) {
        if (Passes(scan.vendorFilter, scan.device.vendorId) && Passes(scan.productFilter, scan.device.productId)) {
            return true;
        }
    }
    return false;
}

void DestroyScanSet(DeviceScan& scan) { platform::EndUsbScan(scan.port); }
