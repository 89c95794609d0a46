// A card held open for a long exchange (the firmware update): its handles,
// and the operations that open it, initialise WinUSB on it, send it control
// transfers, ask it to restart in another mode and close it.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "usb/card_info.h"
#include "usb/error_code.h"
#include "usb/result.h"
#include "usb/vendor_request.h"

// The handles of an opened card. A handle that is not held is all bits set;
// every release tests the handle first and marks it invalid afterwards, so
// releasing twice is harmless, and WinUSB goes before the file it was made from.
struct UsbLink {
    platform::Handle fileHandle = platform::InvalidHandle();  // from CreateFileW on the interface path
    platform::Handle usbHandle = platform::InvalidHandle();   // from WinUsb_Initialize on fileHandle
};

inline UsbLink ClosedLink() { return UsbLink{}; }

// Releases both handles, WinUSB first, as far as they are held.
void ReleaseLink(UsbLink& link);

// Releases what the link holds, then opens the device interface path for
// overlapped I/O as WinUSB requires. The handle is stored even when invalid.
ErrorCode OpenPath(UsbLink& link, const char16_t* path);

// The value is the number of bytes the transfer moved.
using TransferResult = Result<uint32_t>;

// The one way a vendor request goes to the card, a synchronous control
// transfer on endpoint 0: `request` as the setup packet, `data` its data
// stage of request.length bytes (null for none). Answers NotOpen without a
// WinUSB handle, then InvalidArgument for data without length or a length
// without data, before any call. A refusal is its mapped error; one without
// an error number is what WhenRefusedWithoutError says for the request: sent
// (Ok, with the bytes counted), or UnreportedFailure.
TransferResult SendRequest(UsbLink& link, const VendorRequest& request, uint8_t* data);

// Closed: both handles invalid and info all zero. Ends by releasing what it
// still holds, as Close does; it owns handles, so it is never copied.
struct CardSession {
    CardInfo info{};
    UsbLink link;

    CardSession() = default;
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;
    ~CardSession();
};

// Opens the entry's device path; on success info becomes a copy of the
// entry's, otherwise it is left as it was.
ErrorCode Open(CardSession& session, const CardEntry& entry);

// WinUsb_Initialize on the file handle, into usbHandle. Call it once after
// each successful Open: it neither tests the file handle nor releases an
// earlier WinUSB handle.
ErrorCode Initialise(CardSession& session);

// Asks the card to restart in `mode`. Afterwards the caller closes the
// session and polls the card with QueryIdentity until it reports that mode.
ErrorCode SwitchMode(CardSession& session, CardMode mode);

// Releases the handles it holds (WinUSB first) and zeroes info. Closing a
// closed session makes no call.
void Close(CardSession& session);
