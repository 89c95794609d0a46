// Linked into every unit-test program: a test that ends with a handle of the
// emulated platform still open fails, whatever it checked itself. Threads the
// test started are waited for first, so a worker still closing its card is
// not taken for a leak. After a failure the emulator is reset, so that the
// handle is charged to the one test that left it.
#include <gtest/gtest.h>

#include "emulator/emulator.h"

namespace {

class HandleCheck : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        emulator::JoinThreads();
        size_t held = emulator::HandlesHeld();
        if (held == 0) return;
        ADD_FAILURE() << held << " handle(s) of the emulated platform left open at the end of the test";
        emulator::Reset();
    }
};

// Test-end listeners run last-added first, so this one reports before the
// result printer has shown the test as passed.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HandleCheck);
    return true;
}();

}  // namespace

// The native preset's AddressSanitizer finds leaks at exit by default on
// Linux; said here so that no platform default can turn it off unnoticed.
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
