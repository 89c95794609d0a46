// mvupdate run as a whole against the emulator: a command line in, its exit
// code and both streams out, with emulated cards plugged in.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cli/cli_main.h"
#include "emulator/console/console.h"
#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "tests/update/update_test_support.h"
#include "update/elapsed_timer.h"

namespace cli_test {

using namespace update_test;

struct CliRun {
    uint32_t exitCode;
    std::string out;
    std::string err;
};

class CliFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        emulator::Reset();
        counterFrequency = 0;
        emulator::InstallBuiltInImages();
    }

    void TearDown() override {
        emulator::JoinThreads();
        EXPECT_EQ(emulator::HandlesHeld(), 0u) << "a handle was left open";
        EXPECT_EQ(emulator::HeapBlocksHeld(), 0u) << "a heap block was left behind";
        EXPECT_EQ(emulator::ArgumentBlocksHeld(), 0u) << "the split command line was not freed";
    }

    void Restart() {
        TearDown();
        SetUp();
    }

  public:
    // `arguments` as typed after the program's name.
    CliRun Run(const std::u16string& arguments) {
        emulator::SetCommandLine(u"mvupdate.exe " + arguments);
        size_t outBefore = emulator::StandardOutput().size();
        size_t errBefore = emulator::StandardError().size();
        uint32_t code = static_cast<uint32_t>(CliMain());  // the exit status, as a script sees it
        return CliRun{code, emulator::StandardOutput().substr(outBefore), emulator::StandardError().substr(errBefore)};
    }

    emulator::DeviceId Plug(const std::u16string& name, CardMode mode, uint8_t cardType, uint16_t version,
                            uint32_t serial) {
        return emulator::AddCard(emulator::CardPath(name), Card(mode, cardType, version, serial));
    }
};

}  // namespace cli_test
