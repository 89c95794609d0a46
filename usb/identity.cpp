#include "usb/identity.h"

#include "platform/card_port.h"
#include "text/version_text.h"
#include "usb/card_session.h"
#include "usb/card_trace.h"
#include "usb/vendor_request.h"

namespace {

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t Long(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

constexpr uint32_t UniqueIdBytes = 12;  // short forms: written out as 24 hex digits
constexpr uint32_t UniqueIdUnits = 24;

// RequestIdentity on the link's claimed interface; the byte count decides what
// was answered.
ErrorCode RequestAnswer(UsbLink& link, uint8_t (&answer)[IdentityCapacity], uint32_t& received) {
    static_assert(sizeof answer == RequestIdentity.length);
    TransferResult result = SendRequest(link, RequestIdentity, answer);
    received = result.ok() ? result.value : 0;
    return result.code;
}

}  // namespace

bool DecodeIdentity(const uint8_t* answer, uint32_t length, CardInfo& info) {
    if (length != ShortIdentityLength && length != ExtendedIdentityLength && length != LongIdentityLength) {
        return false;
    }
    info.mode = static_cast<CardMode>(answer[0]);  // any byte, a mode the program knows or not
    info.cardType = answer[1];
    info.deviceWord = Word(answer + 2);
    info.firmwareVersion = Word(answer + 4);
    info.deviceByte = answer[6];
    info.deviceLong = Long(answer + 8);
    if (length == LongIdentityLength) {
        info.serialNumber = 0;
        info.hardwareRevision = 0;
        for (uint32_t i = 0; i < UniqueIdUnits; ++i) info.uniqueId[i] = answer[12 + i];
        info.longForm = 1;
    } else {
        info.hardwareRevision = answer[7];
        info.serialNumber = Long(answer + 12);
        for (uint32_t i = 0; i < UniqueIdBytes; ++i) {
            uint8_t byte = answer[16 + i];
            info.uniqueId[2 * i] = static_cast<uint8_t>(HexDigits[byte >> 4]);
            info.uniqueId[2 * i + 1] = static_cast<uint8_t>(HexDigits[byte & 0x0F]);
        }
        info.extensionWord = length == ExtendedIdentityLength ? Word(answer + 28) : 0;
        info.longForm = 0;
    }
    info.uniqueId[UniqueIdUnits] = 0;
    return true;
}

ErrorCode QueryIdentity(CardEntry& entry, const DeviceRef& device) {
    // The update polls with the entry's own device; copying onto itself is a no-op.
    if (&entry.device != &device) entry.device = device;

    UsbLink link;  // the query's own handles, whatever a caller holds
    ErrorCode result = TracedOpen(link, entry.device.path);
    if (result != ErrorCode::Ok) return result;

    result = TracedClaim(link);
    if (result != ErrorCode::Ok) {
        TracedRelease(link);
        return result;
    }
    if (!platform::IsValidHandle(link.usbHandle)) {
        TracedRelease(link);
        return ErrorCode::NotOpen;
    }

    uint8_t answer[IdentityCapacity] = {};
    uint32_t received = 0;
    result = RequestAnswer(link, answer, received);
    TracedRelease(link);  // the card is let go before its answer is looked at
    if (result != ErrorCode::Ok) return result;

    // The byte count decides, so a failure without an error number cannot
    // list a card that never answered.
    if (!DecodeIdentity(answer, received, entry.info)) return ErrorCode::BadResponse;
    entry.present = 1;
    return ErrorCode::Ok;
}

ErrorCode AskIdentity(CardSession& session, CardInfo& answer) {
    if (!platform::IsValidHandle(session.link.usbHandle)) return ErrorCode::NotOpen;
    uint8_t bytes[IdentityCapacity] = {};
    uint32_t received = 0;
    ErrorCode result = RequestAnswer(session.link, bytes, received);
    if (result != ErrorCode::Ok) return result;
    return DecodeIdentity(bytes, received, answer) ? ErrorCode::Ok : ErrorCode::BadResponse;
}
