// Shared pieces of the update tests: images, a trace of what a card saw, and
// a job built the way the update worker builds it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "update/update_job.h"
#include "usb/identity.h"

namespace update_test {

using Bytes = std::vector<uint8_t>;

inline const Bytes& BuiltInImage(size_t id) {
    static const std::vector<Bytes> images = emulator::BuiltInImages();
    return images.at(id - 1);
}

inline void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A well-formed image with blocks of the given content lengths.
inline Bytes MakeImage(uint8_t cardType, uint16_t version, const std::vector<uint32_t>& blockLengths) {
    Bytes image(24, 0);
    image[0] = 'm', image[1] = 'v', image[2] = 'p', image[3] = 'k';
    image[8] = cardType;
    image[10] = static_cast<uint8_t>(version), image[11] = static_cast<uint8_t>(version >> 8);
    for (int i = 12; i < 24; ++i) image[i] = static_cast<uint8_t>(0xA0 + i);
    uint32_t address = 0x08002400;
    for (uint32_t length : blockLengths) {
        size_t at = image.size();
        image.resize(at + 24 + length);
        PutLe32(image, at, length);
        PutLe32(image, at + 4, address);
        for (uint32_t i = 0; i < length + 16; ++i) image[at + 8 + i] = static_cast<uint8_t>(i * 7 + length);
        address += 0x400;
    }
    PutLe32(image, 4, static_cast<uint32_t>(image.size()));
    return image;
}

inline emulator::CardIdentity Card(CardMode mode, uint8_t cardType, uint16_t version, uint32_t serial = 417) {
    emulator::CardIdentity identity;
    identity.mode = ModeByte(mode);
    identity.cardType = cardType;
    identity.firmwareVersion = version;
    identity.serialNumber = serial;
    identity.hardwareRevision = 3;
    return identity;
}

// What the cards saw, one word per event, in order: open, init, free, close,
// policy, and a request by name (identity, switch1, switch2, start, block).
inline std::string Trace() {
    std::string trace;
    for (const emulator::Call& call : emulator::CallLog()) {
        std::string word;
        if (call.function == "CreateFileW") {
            word = call.ok ? "open" : "open!";
        } else if (call.function == "WinUsb_Initialize") {
            word = call.ok ? "init" : "init!";
        } else if (call.function == "WinUsb_Free") {
            word = "free";
        } else if (call.function == "CloseHandle") {
            word = "close";
        } else if (call.function == "WinUsb_SetPipePolicy") {
            word = "policy";
        } else if (call.function == "WinUsb_ControlTransfer" && call.bytes.size() >= 8) {
            word = emulator::ModelRequestKind(call.bytes[1]);
            if (call.bytes[1] == emulator::ModelSwitchModeRequest) word += std::to_string(call.bytes[2]);
            if (!call.ok) word += "!";
        } else {
            continue;
        }
        trace += trace.empty() ? word : " " + word;
    }
    return trace;
}

inline int Count(const std::string& trace, const std::string& word) {
    int count = 0;
    for (size_t at = trace.find(word); at != std::string::npos; at = trace.find(word, at + 1)) ++count;
    return count;
}

struct UpdateRun {
    std::vector<UpdateState> states;  // the state after every step that returned true
    UpdateState final = UpdateState::CheckImage;
    double seconds = 0;  // on the virtual clock
};

// Builds the job as the worker does (the card's entry as a rescan found it,
// the connection opened on it) and steps it to the end.
// `prepare` runs once the card is listed, before the update begins (faults go
// in there, so that listing the card does not trip them).
inline UpdateRun RunUpdate(const std::u16string& path, const Bytes& image, bool openFirst = true,
                           const std::function<void()>& prepare = nullptr) {
    CardEntry entry{};
    DeviceRef device{};
    for (size_t i = 0; i < path.size() && i < DevicePathCapacity - 1; ++i) device.path[i] = path[i];
    EXPECT_EQ(QueryIdentity(entry, device), ErrorCode::Ok);
    emulator::ClearCallLog();
    if (prepare) prepare();

    UpdateJob job{};
    job.state = UpdateState::CheckImage;
    job.image = image.data();
    job.imageSize = static_cast<uint32_t>(image.size());
    job.target = entry;
    if (openFirst && Open(job.connection, job.target) != ErrorCode::Ok) Close(job.connection);

    UpdateRun run;
    double start = emulator::NowSeconds();
    for (int guard = 0; guard < 1000 && Step(job); ++guard) run.states.push_back(job.state);
    run.final = job.state;
    run.seconds = emulator::NowSeconds() - start;
    Close(job.connection);
    return run;
}

class CardFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        emulator::Reset();
        counterFrequency = 0;
    }
    void TearDown() override {
        EXPECT_EQ(emulator::HandlesHeld(), 0u) << "a handle was left open";
        EXPECT_EQ(emulator::ReleaseOrderViolations(), 0u) << "a file was closed before its WinUSB handle";
    }
    const std::u16string path = emulator::CardPath(u"card1");
};

}  // namespace update_test
