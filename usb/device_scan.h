// Finding the plugged-in USB devices one at a time through the card port,
// passing over those whose ids do not match.
#pragma once

#include <cstdint>

#include "platform/card_port.h"
#include "usb/card_info.h"
#include "usb/error_code.h"

// One enumeration. The port takes its listing at the first step and keeps it
// to the end; its owner lets it go (DestroyScanSet).
struct DeviceScan {
    ErrorCode error;         // why the scan ended: Ok at the normal end
    int32_t vendorFilter;    // -1: any
    int32_t productFilter;   // -1: any
    DeviceRef device;        // the device looked at last
    platform::UsbScan port;  // the port's cursor
};

// No filter, nothing looked at, no listing yet.
DeviceScan NewDeviceScan();

// True with the next device that passes the filters in `device`; false when
// the scan has ended, with `error` saying why. After false the scan is over.
bool NextDevice(DeviceScan& scan);

// Lets go of the scan's listing if it holds one.
void DestroyScanSet(DeviceScan& scan);
