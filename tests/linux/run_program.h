// Runs a program as a shell would, with the test's environment (umockdev's
// preload library and the testbed's folder included), and gives what it
// wrote and its exit status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace linux_test {

struct ProgramRun {
    int exitCode = -1;  // 128 + the signal for a program a signal ended
    std::string output;
    std::string error;
};

ProgramRun RunProgram(const std::vector<std::string>& arguments);

// The same, with `watch` called while the program runs (after each read,
// and at least every 50 ms) with its process id and what it wrote so far:
// for a test that acts on the program at a moment of its own choosing.
ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const std::function<void(pid_t, const ProgramRun&)>& watch);

}  // namespace linux_test
