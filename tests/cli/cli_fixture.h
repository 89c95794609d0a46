// mvupdate run as a whole against the emulator: a command line in, its exit
// code and both streams out, with emulated cards plugged in (Plug, from the
// emulator fixture: tests/support/emulator_fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cli/cli_main.h"
#include "emulator/console/console.h"
#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "tests/support/emulator_fixture.h"
#include "tests/update/update_test_support.h"
#include "update/elapsed_timer.h"

namespace cli_test {

using namespace update_test;

struct CliRun {
    uint32_t exitCode;
    std::string out;
    std::string err;
};

class CliFixture : public EmulatorTest {
  protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        counterFrequency = 0;
        emulator::InstallBuiltInImages();  // mvupdate loads its catalogue itself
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
};

}  // namespace cli_test
