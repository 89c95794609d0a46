// Shared pieces of the update tests: the built-in images, a trace of what a
// card saw, and a job built the way the update worker builds it, over the
// one-card variant of the emulator fixture (tests/support/emulator_fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/test_card.h"
#include "tests/support/test_image.h"
#include "update/elapsed_timer.h"
#include "update/update_job.h"
#include "usb/identity.h"

namespace update_test {

using Bytes = std::vector<uint8_t>;

inline const Bytes& BuiltInImage(size_t id) {
    static const std::vector<Bytes> images = emulator::BuiltInImages();
    return images.at(id - 1);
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

// The card at `path` as a rescan lists it: asked who it is.
inline CardEntry Listed(const std::u16string& path) {
    CardEntry entry{};
    DeviceRef device{};
    for (size_t i = 0; i < path.size() && i < DevicePathCapacity - 1; ++i) device.path[i] = path[i];
    EXPECT_EQ(QueryIdentity(entry, device), ErrorCode::Ok);
    return entry;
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
    CardEntry entry = Listed(path);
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

// One card for the engine, which caches the performance counter's frequency.
class CardFixture : public OneCardTest {
  protected:
    void SetUp() override {
        OneCardTest::SetUp();
        counterFrequency = 0;
    }
};

}  // namespace update_test
