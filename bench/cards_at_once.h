// What every benchmark of cards updated at once reports, and the card counts
// it runs: 1, 4, 16, 32 and 64 cards, one timed run each, the one-card run first so
// that the others can be given as a ratio to it.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// Reports a run of state.range(0) cards that took `seconds`:
//   ms            the whole run (real time)
//   ratio_to_one  that time over the time for one card
inline void ReportCardsAtOnce(benchmark::State& state, double seconds) {
    static double oneCardSeconds = 0;
    if (state.range(0) == 1) oneCardSeconds = seconds;
    state.counters["ms"] = seconds * 1000.0;
    if (oneCardSeconds > 0) state.counters["ratio_to_one"] = seconds / oneCardSeconds;
}

}  // namespace bench

#define MV_CARDS_AT_ONCE_BENCHMARK(function) \
    BENCHMARK(function)                      \
        ->Arg(1)                             \
        ->Arg(4)                             \
        ->Arg(16)                            \
        ->Arg(32)                            \
        ->Arg(64)                            \
        ->ArgName("cards")                   \
        ->Iterations(1)                      \
        ->UseManualTime()                    \
        ->Unit(benchmark::kMillisecond)
