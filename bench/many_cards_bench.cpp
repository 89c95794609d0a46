// mvupdate updating 1, 4 and 16 cards at once, each on its own thread, with
// the card server's latencies as real waits: every request takes what it
// takes the card server (card_server::VisibleLatencies), a card is away for
// the server's default second after each switch, and the clock is the
// host's. Reports, per number of cards:
//   ms            the whole `mvupdate update --all`, listing included (real time)
//   ratio_to_one  that time over the time for one card; the goal is at most
//                 1.3 for 16 cards
// Run: build/<dir>/bench/many_cards_bench (a Release build for timings; the
// waits dominate, so the sanitized native build gives the same ratios).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/cards_at_once.h"
#include "cli/cli_main.h"
#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "emulator/console/console.h"
#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "tests/cli/run_mvupdate.h"
#include "tests/e2e/card_server/bench.h"
#include "tests/support/test_card.h"

namespace {

constexpr uint32_t ServerRestartMilliseconds = 1000;

const card_server::Latencies serverLatencies = card_server::VisibleLatencies();

// The card server's wait for a call, by what the call asks of the card.
uint32_t LatencyOf(const char* function, uint8_t request) {
    auto of = [](const char* kind) { return static_cast<uint32_t>(serverLatencies.at(kind)); };
    const std::string name = function;
    if (name == "WinUsb_Initialize") return of("init");
    if (name == "WinUsb_SetPipePolicy") return of("policy");
    if (name == "WinUsb_Free") return of("free");
    if (name != "WinUsb_ControlTransfer") return 0;
    auto found = serverLatencies.find(emulator::ModelRequestKind(request));
    return found == serverLatencies.end() ? 0 : static_cast<uint32_t>(found->second);
}

void UpdateCardsAtOnce(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        emulator::Reset();
        emulator::InstallBuiltInImages();
        for (int i = 0; i < count; ++i) {
            emulator::DeviceId card = emulator::AddCard(emulator::CardPath(u"bench" + std::u16string(1, u'a' + i)),
                                                        TestCard().Serial(static_cast<uint32_t>(1000 + i)));
            emulator::ChangeCard(
                card, [](emulator::CardModel& model) { model.restartMilliseconds = ServerRestartMilliseconds; });
        }
        emulator::SetCallLatency(LatencyOf);
        emulator::RunOnRealTime(true);
        auto start = std::chrono::steady_clock::now();
        ExitCode code = RunMvupdate(u"mvupdate.exe update --all");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (code != ExitCode::ExitUpdated) {
            state.SkipWithError(("mvupdate failed: " + emulator::StandardError()).c_str());
        }
    }
    bench::ReportCardsAtOnce(state, seconds);
    emulator::Reset();
}

MV_CARDS_AT_ONCE_BENCHMARK(UpdateCardsAtOnce);

}  // namespace
