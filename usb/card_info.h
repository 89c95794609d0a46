// What a card says about itself, and where it was found. Plain records,
// copied whole.
#pragma once

#include <cstdint>

#include "platform/card_port.h"

// The mode byte of a card's answer, kept as it came: a card may answer a byte
// not named here, which is neither mode.
enum class CardMode : uint8_t {
    NoAnswer = 0,  // a record not filled from an answer
    Application = 1,
    Bootloader = 2,
};

// The byte that stands for the mode on the wire.
constexpr uint8_t ModeByte(CardMode mode) { return static_cast<uint8_t>(mode); }

// The card's model: 1 to 10 name the family's models; any other value is unknown.
using CardType = uint8_t;

struct CardInfo {
    CardMode mode;
    CardType cardType;
    uint16_t extensionWord;
    uint16_t deviceWord;
    uint16_t firmwareVersion;  // major bits 8-15, minor 4-7, patch 0-3
    uint32_t deviceByte;
    uint32_t deviceLong;
    uint32_t serialNumber;
    uint32_t hardwareRevision;
    uint8_t uniqueId[25];  // 24 characters, then a 0
    uint8_t longForm;      // 1 when filled from a 36-byte answer
};

// Where a card was found: a device as the card port lists it.
using platform::DevicePathCapacity;
using platform::DeviceRef;

struct CardEntry {
    CardInfo info;
    uint8_t present;
    DeviceRef device;
};
