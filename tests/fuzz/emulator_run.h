// One run of a target over the emulator: a fresh emulator at the start, and
// everything it holds released at the end (on every return), so that a run
// frees what it allocated. A run that ends holding more allocations than it
// freed makes libFuzzer run it a second time to look for a leak.
//
// The reset at the end leaves the emulator fresh for the next run, so only a
// run that follows none (the first) resets at its start too: a reset is a
// good share of a short run.
#pragma once

#include "emulator/emulator.h"

namespace fuzz {

class EmulatorRun {
  public:
    EmulatorRun() {
        if (!fresh_) emulator::Reset();
        fresh_ = false;
    }
    ~EmulatorRun() {
        emulator::Reset();
        fresh_ = true;
    }
    EmulatorRun(const EmulatorRun&) = delete;
    EmulatorRun& operator=(const EmulatorRun&) = delete;

  private:
    // Nothing has used the emulator since the last run's reset.
    inline static bool fresh_ = false;
};

}  // namespace fuzz
