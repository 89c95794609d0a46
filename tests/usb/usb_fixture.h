// The usb tests' helpers, over the emulator fixture (tests/support/emulator_fixture.h):
// setup packets as bytes, calls from the log, and device references by path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "platform/usb.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/test_card.h"
#include "usb/card_info.h"

// The bytes are the struct's own memory, so multi-byte fields come out in the host's byte order.
inline std::vector<uint8_t> WireBytes(const platform::SetupPacket& packet) {
    std::vector<uint8_t> bytes(sizeof packet);
    std::memcpy(bytes.data(), &packet, sizeof packet);
    return bytes;
}

// Matches the whole name and keeps the log's order; the result is empty when nothing matched.
inline std::vector<emulator::Call> CallsNamed(const std::string& name) {
    std::vector<emulator::Call> calls;
    for (const emulator::Call& call : emulator::CallLog()) {
        if (call.function == name) calls.push_back(call);
    }
    return calls;
}

// The terminating zero comes from zeroing the struct first, so the path has to be shorter than
// device.path; std::copy checks no bounds.
inline DeviceRef RefTo(const std::u16string& path) {
    DeviceRef device{};
    std::copy(path.begin(), path.end(), device.path);
    return device;
}

inline CardEntry EntryAt(const std::u16string& path) {
    CardEntry entry{};
    entry.device = RefTo(path);
    return entry;
}

// Reads up to the first zero, the one RefTo leaves behind the path.
inline std::u16string PathOf(const DeviceRef& device) { return std::u16string(device.path); }
