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
#include "tests/cli/run_mvupdate.h"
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
        size_t outBefore = emulator::StandardOutput().size();
        size_t errBefore = emulator::StandardError().size();
        // The exit status, as a script sees it.
        uint32_t code = static_cast<uint32_t>(RunMvupdate(u"mvupdate.exe " + arguments));
        return CliRun{code, emulator::StandardOutput().substr(outBefore), emulator::StandardError().substr(errBefore)};
    }
};

// `actual` is `expected` exactly or, when `expected` ends in "...", begins
// with what comes before the dots.
inline void ExpectText(const std::string& actual, const std::string& expected, const char* name) {
    const std::string dots = "...";
    if (expected.size() >= 3 && expected.compare(expected.size() - 3, 3, dots) == 0) {
        EXPECT_EQ(actual.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3)) << name;
    } else {
        EXPECT_EQ(actual, expected) << name;
    }
}

// A device path in UTF-8, as mvupdate writes it (the emulator's are ASCII).
inline std::string Utf8(const std::u16string& text) { return std::string(text.begin(), text.end()); }

}  // namespace cli_test
