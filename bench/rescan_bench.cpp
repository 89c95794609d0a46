// A rescan over cards that are all listed already: one enumeration, no
// identity query, and no allocation once the list has grown. Reports the time
// per rescan and, per rescan, the enumerations, device opens and HeapAlloc
// calls the emulator saw.
#include <benchmark/benchmark.h>

#include <string>

#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "tests/support/test_card.h"
#include "usb/card_tracker.h"

namespace {

void Rescan(CardList& list) {
    CardTracker tracker = NewCardTracker();
    while (NextCardEvent(tracker, list)) {
    }
    DestroyScanSet(tracker);
}

size_t Count(const std::vector<std::string>& names, const char* name) {
    size_t count = 0;
    for (const std::string& each : names) count += each == name;
    return count;
}

void BM_RescanKnownCards(benchmark::State& state) {
    emulator::Reset();
    const auto cards = static_cast<uint32_t>(state.range(0));
    for (uint32_t i = 0; i < cards; ++i) {
        std::string digits = std::to_string(i);
        emulator::AddCard(emulator::CardPath(u"MV" + std::u16string(digits.begin(), digits.end())),
                          TestCard().Serial(i));
    }
    CardList list{};
    Rescan(list);  // lists every card and grows the storage
    if (list.count != cards) state.SkipWithError("not every card was listed");

    for (auto _ : state) {
        emulator::ClearCallLog();  // keeps the emulator's log from growing without end
        Rescan(list);
        benchmark::DoNotOptimize(list.count);
    }

    // What one more rescan costs in platform calls.
    emulator::ClearCallLog();
    Rescan(list);
    std::vector<std::string> calls = emulator::CallNames();
    state.counters["enumerations"] = static_cast<double>(Count(calls, "SetupDiGetClassDevsW"));
    state.counters["opens"] = static_cast<double>(Count(calls, "CreateFileW"));
    state.counters["heapAllocs"] = static_cast<double>(Count(calls, "HeapAlloc"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * cards);

    ReleaseCardList(list);
    emulator::Reset();
}
BENCHMARK(BM_RescanKnownCards)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
