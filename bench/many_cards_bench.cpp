// mvupdate updating 1, 4, 16, 32 and 64 cards at once, each on its own
// thread, with the card server's latencies as real waits: every request
// takes what it takes the card server (card_server::VisibleLatencies), a card
// is away for the server's default second after each switch, and the clock
// is the host's. Each run records as a user's does: the update history (the
// emulated user's, in the emulator's files) and a trace (`--trace`), both
// checked after the timed part. Reports, per number of cards:
//   ms            the whole `mvupdate update --all --trace FILE`, listing
//                 included (real time)
//   ratio_to_one  that time over the time for one card; the goal is at most
//                 1.1 for 16 and 64 cards
//   trace_lines   the lines of the run's trace
// Run: build/<dir>/bench/many_cards_bench (a Release build for timings; the
// waits dominate, so the sanitized native build gives the same ratios).
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "bench/cards_at_once.h"
#include "cli/cli_main.h"
#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "emulator/console/console.h"
#include "emulator/emulator.h"
#include "emulator/kernel/kernel.h"
#include "emulator/resources.h"
#include "tests/cli/run_mvupdate.h"
#include "tests/e2e/card_server/bench.h"
#include "tests/support/json_document.h"
#include "tests/support/test_card.h"

namespace {

constexpr uint32_t ServerRestartMilliseconds = 1000;
const std::u16string TracePath = u"C:\\bench\\trace.jsonl";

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

std::vector<std::string> Lines(const std::vector<uint8_t>& contents) {
    std::vector<std::string> lines;
    std::istringstream stream(std::string(contents.begin(), contents.end()));
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// "" when the trace's every line and the history's are JSON objects and the
// history holds one record of a successful update for each of `cards`;
// else what is wrong.
std::string CheckRecords(const std::vector<std::string>& trace, const std::vector<std::string>& history, int cards) {
    for (const std::vector<std::string>* lines : {&trace, &history}) {
        for (const std::string& line : *lines) {
            std::string problem;
            auto value = json_test::ParseJson(line, &problem);
            if (!value || value->kind != json_test::Value::Kind::Object) return "not a JSON object: " + line;
        }
    }
    if (history.size() != static_cast<size_t>(cards)) {
        return "history: " + std::to_string(history.size()) + " records, not " + std::to_string(cards);
    }
    for (const std::string& record : history) {
        if ((*json_test::ParseJson(record))["result"].text != "updated") return "history: " + record;
    }
    return "";
}

void UpdateCardsAtOnce(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        emulator::Reset();
        emulator::InstallBuiltInImages();
        emulator::AddFolder(u"C:\\bench");
        for (int i = 0; i < count; ++i) {
            emulator::DeviceId card = emulator::AddCard(emulator::CardPath(u"bench" + std::u16string(1, u'a' + i)),
                                                        TestCard().Serial(static_cast<uint32_t>(1000 + i)));
            emulator::ChangeCard(
                card, [](emulator::CardModel& model) { model.restartMilliseconds = ServerRestartMilliseconds; });
        }
        emulator::SetCallLatency(LatencyOf);
        emulator::RunOnRealTime(true);
        auto start = std::chrono::steady_clock::now();
        ExitCode code = RunMvupdate(u"mvupdate.exe update --all --trace " + TracePath);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (code != ExitCode::ExitUpdated) {
            state.SkipWithError(("mvupdate failed: " + emulator::StandardError()).c_str());
            break;
        }
        std::vector<std::string> trace = Lines(emulator::FileContents(TracePath));
        state.counters["trace_lines"] = static_cast<double>(trace.size());
        std::string problem = CheckRecords(trace, Lines(emulator::FileContents(emulator::EmulatedHistoryFile)), count);
        if (!problem.empty()) state.SkipWithError(problem.c_str());
    }
    bench::ReportCardsAtOnce(state, seconds);
    emulator::Reset();
}

MV_CARDS_AT_ONCE_BENCHMARK(UpdateCardsAtOnce);

}  // namespace
