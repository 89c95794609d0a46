// One run of a target over the emulator: a fresh emulator at the start, and
// everything it holds released at the end (on every return), so that a run
// frees what it allocated. A run that ends holding more allocations than it
// freed makes libFuzzer run it a second time to look for a leak.
#pragma once

#include "emulator/emulator.h"

namespace fuzz {

struct EmulatorRun {
    EmulatorRun() { emulator::Reset(); }
    ~EmulatorRun() { emulator::Reset(); }
    EmulatorRun(const EmulatorRun&) = delete;
    EmulatorRun& operator=(const EmulatorRun&) = delete;
};

}  // namespace fuzz
