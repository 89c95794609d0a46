/*
 * Carries one card connection from Open through Initialise and the requests to Close. The
 * session's link holds the handles between these calls, and SendRequest refuses to work without a
 * valid USB handle. The destructor closes too, so an early return leaves no handle behind.
 */
#include "usb/card_session.h"

#include "platform/card_port.h"
#include "usb/card_trace.h"
#include "usb/vendor_request.h"

TransferResult SendRequest(UsbLink& link, const VendorRequest& request, uint8_t* data) {
    if (!platform::IsValidHandle(link.usbHandle)) return TransferResult{ErrorCode::NotOpen, 0};
    if ((data != nullptr) != (request.length != 0)) return TransferResult{ErrorCode::InvalidArgument, 0};
    TransferResult result = TracedTransfer(link, request, data);
    // Only a refusal without a reason is interpreted below; successes and named errors pass
    // unchanged.
    if (result.code != ErrorCode::UnreportedFailure) return result;
    bool sent = WhenRefusedWithoutError(request.request) == RefusalWithoutError::CountsAsSent;
    // The byte count is kept, so an identity request turned into Ok with 0 bytes still fails in
    // DecodeIdentity.
    return TransferResult{sent ? ErrorCode::Ok : ErrorCode::UnreportedFailure, result.value};
}

CardSession::~CardSession() { Close(*this); }

ErrorCode Open(CardSession& session, const CardEntry& entry) {
    ErrorCode result = TracedOpen(session.link, entry.device.path);
    if (result == ErrorCode::Ok) session.info = entry.info;
    return result;
}

ErrorCode Initialise(CardSession& session) { return TracedClaim(session.link); }

ErrorCode SwitchMode(CardSession& session, CardMode mode) {
    return SendRequest(session.link, RequestSwitchMode(mode), nullptr).code;
}

void Close(CardSession& session) {
    TracedRelease(session.link);
    session.info = CardInfo{};
}
