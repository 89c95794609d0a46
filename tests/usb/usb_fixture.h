// A clean emulator for every test, and the check that each test leaves no
// handle behind and released WinUSB before the file it was made from.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "platform/usb.h"
#include "usb/card_info.h"

class UsbTest : public ::testing::Test {
  protected:
    void SetUp() override { emulator::Reset(); }
    void TearDown() override {
        EXPECT_EQ(emulator::HandlesHeld(), 0u);
        EXPECT_EQ(emulator::ReleaseOrderViolations(), 0u);
        emulator::Reset();
    }
};

inline std::vector<uint8_t> WireBytes(const platform::SetupPacket& packet) {
    std::vector<uint8_t> bytes(sizeof packet);
    std::memcpy(bytes.data(), &packet, sizeof packet);
    return bytes;
}

inline std::vector<emulator::Call> CallsNamed(const std::string& name) {
    std::vector<emulator::Call> calls;
    for (const emulator::Call& call : emulator::CallLog()) {
        if (call.function == name) calls.push_back(call);
    }
    return calls;
}

inline size_t CountCalls(const std::string& name) { return CallsNamed(name).size(); }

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

inline std::u16string PathOf(const DeviceRef& device) { return std::u16string(device.path); }

// A card with a serial number, in its application, answering in the short form.
inline emulator::CardIdentity CardWithSerial(uint32_t serial, uint8_t mode = 1) {
    emulator::CardIdentity identity;
    identity.serialNumber = serial;
    identity.mode = mode;
    return identity;
}
