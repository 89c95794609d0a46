// What the core needs from the system to talk to cards, one set for each
// system: list the USB devices present, open a card and claim its interface,
// send it control transfers on endpoint 0, let it go. The Win32 port
// (platform/winusb/) is SetupAPI and WinUSB; the Linux port
// (platform/linux/card_port.cpp) is libusb. The core never asks which it has.
//
// Every call is synchronous and returns its failure as an ErrorCode the port
// mapped from its system's own error, once, right where it arose, so the
// reason reaches the caller: NoDevice (the device is gone), TimedOut (no
// answer within the link's timeout), Stalled (the card refused the request),
// Busy (another program holds the card), Cancelled, AccessDenied (no right to
// open it), NotFound (nothing at that path). Any other failure is Failed or
// the nearest code. No call allocates in the core's memory or keeps a
// pointer to what it was given past its return.
#pragma once

#include <cstdint>

#include "platform/error_code.h"
#include "platform/handles.h"
#include "platform/result.h"

namespace platform {

constexpr uint32_t DevicePathCapacity = 260;  // 259 units and the 0

// A USB device as a scan found it. The path names where it is plugged in,
// so it stays the same while a card restarts and comes back: on Windows its
// device interface path, on Linux usb:<bus>-<ports>:vid_<vid>&pid_<pid>
// (usb:1-2.3:vid_0483&pid_a2a1). Paths are compared exactly.
struct DeviceRef {
    char16_t path[DevicePathCapacity];  // zero-terminated
    uint16_t vendorId;
    uint16_t productId;
};

// A control transfer's setup packet, packed: on the little-endian hosts this
// runs on, its bytes are the packet in wire order (and WINUSB_SETUP_PACKET's
// layout).
#pragma pack(push, 1)
struct SetupPacket {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};
#pragma pack(pop)
static_assert(sizeof(SetupPacket) == 8);

// One pass over the devices present. The port keeps its cursor here; the
// core only makes it with NewUsbScan and hands it back.
struct UsbScan {
    Handle handle;   // what the port lists from; invalid until the first step
    uint32_t next;   // the next member to look at
    uint32_t count;  // members in the listing, where the port knows it
};

inline UsbScan NewUsbScan() { return UsbScan{InvalidHandle(), 0, 0}; }

// True with the next device in `device`; false at the end, with `error` Ok
// at the normal end and the reason otherwise (the scan is over either way).
// The first step takes the listing, so devices that come or go during the
// scan may or may not be in it. Each device is given once, in an order that
// stays the same from scan to scan; a device whose path does not fit
// DevicePathCapacity is passed over.
bool NextUsbDevice(UsbScan& scan, DeviceRef& device, ErrorCode& error);

// Lets go of the listing, if the scan took one. Harmless twice.
void EndUsbScan(UsbScan& scan);

// An opened card. A handle that is not held is InvalidHandle(). The core
// reads only whether each is held: fileHandle while the card is open,
// usbHandle while its interface is claimed (on Windows the device file and
// its WinUSB handle; on Linux the libusb handle, in both).
struct UsbLink {
    Handle fileHandle = InvalidHandle();
    Handle usbHandle = InvalidHandle();
    uint32_t timeout = 0;  // the Linux port's transfer timeout, ms; 0 for its default
    // Where the core opened it (usb/card_trace.h), for a trace to name the
    // card by; the port neither sets nor reads it.
    char16_t path[DevicePathCapacity] = {};
};

inline UsbLink ClosedLink() { return UsbLink{}; }

// Lets go of what the link holds, the interface before the device; marks
// each handle invalid. Releasing twice is harmless and makes no call.
void ReleaseLink(UsbLink& link);

// Releases what the link holds, then opens the device now at `path`; the
// interface is not claimed yet. NotFound when nothing is there; among
// several devices at one port (a restarted card's old entry may linger), the
// one that opens is taken, and when none does, AccessDenied wins over the
// other reasons, since it is the one the user can do something about.
ErrorCode OpenPath(UsbLink& link, const char16_t* path);

// Claims the card's interface on an open link: the card talks to one
// program at a time, so Busy when another holds it. A failure the system
// gave no reason for is Ok, and then usbHandle may stay invalid: the caller
// tests it.
ErrorCode ClaimInterface(UsbLink& link);

// How long each later transfer on the link may take, in ms (0: for good).
ErrorCode SetTransferTimeout(UsbLink& link, uint32_t milliseconds);

// The value is the number of bytes the transfer moved.
using TransferResult = Result<uint32_t>;

// One control transfer on endpoint 0 of a claimed link: `setup` as the setup
// packet, `data` its data stage of setup.length bytes, in or out as the
// packet's direction says. The bytes moved come with any result; a refusal
// the system gave no reason for is UnreportedFailure, and the caller decides
// what it means.
TransferResult ControlTransfer(UsbLink& link, const SetupPacket& setup, uint8_t* data);

}  // namespace platform
