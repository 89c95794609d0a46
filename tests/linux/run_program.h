// Runs a program as a shell would, with the test's environment (umockdev's
// preload library and the testbed's folder included), and gives what it
// wrote and its exit status.
#pragma once

#include <string>
#include <vector>

namespace linux_test {

struct ProgramRun {
    int exitCode = -1;  // 128 + the signal for a program a signal ended
    std::string output;
    std::string error;
};

ProgramRun RunProgram(const std::vector<std::string>& arguments);

}  // namespace linux_test
