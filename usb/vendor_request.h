// The cards' USB ids and the vendor control requests they understand, as the
// setup packets that go on the wire. Every request goes to endpoint 0 of the
// card's interface, addressed to the device.
#pragma once

#include <cstdint>

#include "platform/card_port.h"
#include "usb/card_info.h"

constexpr uint16_t CardVendorId = 0x0483;
constexpr uint16_t CardProductId = 0xA2A1;

// The three parts of bmRequestType, bits already in place.
constexpr uint8_t DirectionHostToDevice = 0x00;
constexpr uint8_t DirectionDeviceToHost = 0x80;
constexpr uint8_t RequestTypeVendor = 0x40;
constexpr uint8_t RecipientDevice = 0x00;

// bRequest of each vendor request.
constexpr uint8_t IdentityRequestCode = 0x01;
constexpr uint8_t SwitchModeRequestCode = 0x05;
constexpr uint8_t StartUpdateRequestCode = 0x65;
constexpr uint8_t WriteBlockRequestCode = 0x66;

// What a refusal means when the system gives no reason with it (Windows:
// GetLastError 0), decided here once for each request.
enum class RefusalWithoutError : uint8_t { CountsAsSent, IsAFailure };

constexpr RefusalWithoutError WhenRefusedWithoutError(uint8_t requestCode) {
    switch (requestCode) {
        case IdentityRequestCode:
            // The answer's byte count decides what was answered, so a card
            // that never answered is still not taken for one.
            return RefusalWithoutError::CountsAsSent;
        case SwitchModeRequestCode:
            // The card is polled afterwards: whether it restarted shows in
            // what it answers then.
            return RefusalWithoutError::CountsAsSent;
        case StartUpdateRequestCode:
            // The card must not be sent blocks it was not ready for.
            return RefusalWithoutError::IsAFailure;
        case WriteBlockRequestCode:
            // Success is only ever shown for blocks the card accepted.
            return RefusalWithoutError::IsAFailure;
        default:
            return RefusalWithoutError::IsAFailure;
    }
}

// The sizes of the data stages the requests carry.
constexpr uint16_t IdentityCapacity = 36;      // the host offers room for the longest answer
constexpr uint16_t StartPayloadLength = 16;    // the tail of the image header
constexpr uint16_t BlockPayloadOverhead = 20;  // a block's address and trailer around its content

using VendorRequest = platform::SetupPacket;

// C0 01 01 00 00 00 24 00
constexpr VendorRequest RequestIdentity{DirectionDeviceToHost | RequestTypeVendor | RecipientDevice,
                                        IdentityRequestCode, 0x0001, 0x0000, IdentityCapacity};

// 40 05 <mode> 00 00 00 00 00: restart in that mode; no data stage.
constexpr VendorRequest RequestSwitchMode(CardMode mode) {
    return VendorRequest{DirectionHostToDevice | RequestTypeVendor | RecipientDevice, SwitchModeRequestCode,
                         ModeByte(mode), 0x0000, 0};
}

// 40 65 00 00 00 00 10 00
constexpr VendorRequest RequestStartUpdate{DirectionHostToDevice | RequestTypeVendor | RecipientDevice,
                                           StartUpdateRequestCode, 0x0000, 0x0000, StartPayloadLength};

// 40 66 00 00 00 00 <length, low byte first>; length is the whole data stage,
// the block's content length + BlockPayloadOverhead.
constexpr VendorRequest RequestWriteBlock(uint16_t length) {
    return VendorRequest{DirectionHostToDevice | RequestTypeVendor | RecipientDevice, WriteBlockRequestCode, 0x0000,
                         0x0000, length};
}
