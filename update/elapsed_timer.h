// Wall time on the performance counter, for the waits of an update.
#pragma once

#include <atomic>
#include <cstdint>

struct ElapsedTimer {
    int64_t startCount;         // 0: not running
    uint64_t accumulatedCount;  // ticks of earlier runs
};

// Ticks per second, read once on first need (0 until then, and again after a
// failed read).
extern std::atomic<uint64_t> counterFrequency;

void Restart(ElapsedTimer& timer);
double ElapsedSeconds(ElapsedTimer& timer);
