// A card held open for a long exchange (the firmware update): its link, and
// the operations that open it, claim its interface, send it vendor requests,
// ask it to restart in another mode and close it.
#pragma once

#include <cstdint>

#include "platform/card_port.h"
#include "usb/card_info.h"
#include "usb/error_code.h"
#include "usb/result.h"
#include "usb/vendor_request.h"

// An opened card's handles, and their release, are the card port's.
using platform::ClosedLink;
using platform::OpenPath;
using platform::ReleaseLink;
using platform::TransferResult;
using platform::UsbLink;

// The one way a vendor request goes to the card, a synchronous control
// transfer on endpoint 0: `request` as the setup packet, `data` its data
// stage of request.length bytes (null for none). Answers NotOpen without a
// claimed interface, then InvalidArgument for data without length or a
// length without data, before any call. A refusal is the port's error; one
// without a reason is what WhenRefusedWithoutError says for the request: sent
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

// Claims the card's interface (ClaimInterface). Call it once after each
// successful Open: it neither tests the link nor releases an earlier claim.
ErrorCode Initialise(CardSession& session);

// Asks the card to restart in `mode`. Afterwards the caller closes the
// session and polls the card with QueryIdentity until it reports that mode.
ErrorCode SwitchMode(CardSession& session, CardMode mode);

// Releases the handles it holds (the interface first) and zeroes info. Closing a
// closed session makes no call.
void Close(CardSession& session);
