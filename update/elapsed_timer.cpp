#include "update/elapsed_timer.h"

#include "platform/kernel.h"

std::atomic<uint64_t> counterFrequency{0};

namespace {
int64_t CounterNow() {
    int64_t count = 0;
    platform::QueryPerformanceCounter(&count);
    return count;
}
}  // namespace

void Restart(ElapsedTimer& timer) {
    timer.startCount = 0;
    timer.accumulatedCount = 0;
    timer.startCount = CounterNow();
}

double ElapsedSeconds(ElapsedTimer& timer) {
    uint64_t ticks = timer.accumulatedCount;
    if (timer.startCount != 0) ticks += static_cast<uint64_t>(CounterNow() - timer.startCount);
    uint64_t frequency = counterFrequency.load();
    if (frequency == 0) {
        int64_t read = 0;
        platform::QueryPerformanceFrequency(&read);
        frequency = static_cast<uint64_t>(read);
        counterFrequency.store(frequency);
        if (frequency == 0) return 0.0;
    }
    return static_cast<double>(ticks) / static_cast<double>(frequency);
}
