// Finding the plugged-in USB devices one at a time through SetupAPI, with
// the vendor and product ids read from each interface path.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "usb/card_info.h"
#include "usb/error_code.h"

// One enumeration. The first step creates the device information set and
// the scan keeps it to the end; its owner destroys it (DestroyScanSet).
struct DeviceScan {
    ErrorCode error;                 // why the scan ended: Ok at the normal end
    int32_t vendorFilter;            // -1: any
    int32_t productFilter;           // -1: any
    DeviceRef device;                // the interface looked at last
    platform::Handle deviceInfoSet;  // invalid until the first step
    uint32_t memberIndex;            // the next interface to ask for
};

// No filter, nothing looked at, no set yet.
DeviceScan NewDeviceScan();

// True with the next device that passes the filters in `device`; false when
// the scan has ended, with `error` saying why. After false the scan is over.
// A device whose interface path does not fit DevicePathCapacity is passed
// over, and the scan goes on with the next.
bool NextDevice(DeviceScan& scan);

// Destroys the scan's device information set if it holds one.
void DestroyScanSet(DeviceScan& scan);

// The four hex digits after the first occurrence of `key` in `text` (case
// matters); a unit that is no hex digit counts as 0, and a text that ends
// within the four, or has no `key`, gives 0.
uint16_t ReadHexAfterKey(const char16_t* text, const char16_t* key);
