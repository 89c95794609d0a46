// mvupdate for Linux updating 1, 4, 16, 32 and 64 cards at once (`mvupdate update
// --all --trace FILE`, the shipped program in a process of its own) over real
// libusb, against cards that umockdev emulates with the card model and the
// card server's latencies as real waits: each request takes what it takes
// the card server (the interface claim excepted: it is no URB), and a card is
// away for the server's default second after each switch. Each run records
// as a user's does: the update history into a folder of its own
// (XDG_STATE_HOME), the trace into a file, both checked after the timed
// part (bench/linux/recorded_run.h).
//
// UpdateCardsAtOnce: the usbfs nodes answer poll() as usbfs does, ready
// only once a request has completed (tests/linux/usbfs_readiness.h).
// UpdateCardsAtOnceOnAlwaysReadyNodes: as umockdev leaves them, plain files
// that poll() always finds ready, so libusb's one event loop reaps every
// open card in turn, each reap a round trip to the testbed's one ioctl
// thread: with 64 cards an answer is reaped some 25 ms late, a cost of the
// testbed alone.
//
// Reports, per number of cards:
//   ms               the whole run, listing included (real time)
//   ratio_to_one     that time over the time for one card; the goal is at
//                    most 1.1 for 16 and 64 cards
//   cpu_ms_per_card  mvupdate's processor time (user and system) per card
//   peak_rss_kib     mvupdate's peak resident size (VmHWM, read every 50 ms)
//   trace_lines      the lines of the run's trace
// umockdev's preload library keeps at most 50 emulated device files open in
// one process, so a run whose cards are all open at once past that ends with
// "fd_map_add(): overflow" from mvupdate: a limit of the testbed, not of
// the program. bench/linux/build-wide-umockdev builds one with room for 256.
// Run under umockdev's preload library, as an ordinary user (with the wide
// library for more than 32 cards):
//   export MV_UMOCKDEV_PRELOAD=$(bench/linux/build-wide-umockdev)
//   tests/linux/run-unprivileged build/linux/bench/linux/many_cards_libusb_bench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/cards_at_once.h"
#include "bench/linux/recorded_run.h"
#include "tests/linux/run_program.h"
#include "tests/linux/usb_testbed.h"
#include "tests/support/test_card.h"

namespace {

// Processor time used by the children that ended so far, in ms.
double ChildrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The largest resident size the process has had so far, in KiB (0 once it
// has ended). Read from the process itself: a child's own peak from
// getrusage counts the parent's memory it shared until its exec.
long PeakRssKib(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// While alive, the programs started get the library that answers poll()
// for the nodes first in LD_PRELOAD (this process keeps what it loaded).
class PollAsUsbfs {
  public:
    PollAsUsbfs() {
        const char* preload = std::getenv("LD_PRELOAD");
        if (preload != nullptr) before = preload;
        std::string with = std::string(USBFS_READINESS_PATH) + (before.empty() ? "" : ":" + before);
        setenv("LD_PRELOAD", with.c_str(), 1);
    }
    ~PollAsUsbfs() { setenv("LD_PRELOAD", before.c_str(), 1); }
    PollAsUsbfs(const PollAsUsbfs&) = delete;
    PollAsUsbfs& operator=(const PollAsUsbfs&) = delete;

  private:
    std::string before;
};

void RunCardsAtOnce(benchmark::State& state, bool asUsbfs) {
    const int count = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        linux_test::UsbTestbed bed;
        bed.SetLatencies({{"identity", 60}, {"switch", 300}, {"start", 400}, {"block", 150}});
        if (asUsbfs) bed.ShareUsbfsReadiness();
        // Four hubs of four ports each, as a bench of 16 cards is wired.
        for (int hub = 0; hub < (count + 3) / 4; ++hub) bed.AddDevice("1-" + std::to_string(hub + 1), 0x05E3, 0x0608);
        std::vector<bench_linux::BenchCard> cards;
        for (int i = 0; i < count; ++i) {
            std::string port = "1-" + std::to_string(i / 4 + 1) + "." + std::to_string(i % 4 + 1);
            size_t card = bed.AddCard(port, TestCard().Serial(static_cast<uint32_t>(1000 + i)));
            bed.ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 1000; });
            cards.push_back({port, card});
        }
        bench_linux::RunFolder folder;
        std::optional<PollAsUsbfs> polling;
        if (asUsbfs) polling.emplace();
        double cpuBefore = ChildrenCpuMs();
        auto start = std::chrono::steady_clock::now();
        long peakRss = 0;
        linux_test::ProgramRun run = linux_test::RunProgram(
            {MVUPDATE_PATH, "update", "--all", "--trace", folder.TracePath()},
            [&](pid_t process, const linux_test::ProgramRun&) { peakRss = std::max(peakRss, PeakRssKib(process)); });
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_ms_per_card"] = (ChildrenCpuMs() - cpuBefore) / count;
        state.counters["peak_rss_kib"] = static_cast<double>(peakRss);
        state.SetIterationTime(seconds);
        if (run.exitCode != 0) {
            state.SkipWithError(("mvupdate failed: " + run.output + run.error).c_str());
            break;
        }
        size_t lines = 0;
        std::string problem = bench_linux::CheckTrace(bench_linux::ReadWhole(folder.TracePath()), bed, cards, lines);
        if (problem.empty())
            problem = bench_linux::CheckHistory(bench_linux::ReadWhole(folder.HistoryPath()), cards.size());
        state.counters["trace_lines"] = static_cast<double>(lines);
        if (!problem.empty()) state.SkipWithError(problem.c_str());
    }
    bench::ReportCardsAtOnce(state, seconds);
}

void UpdateCardsAtOnce(benchmark::State& state) { RunCardsAtOnce(state, true); }
void UpdateCardsAtOnceOnAlwaysReadyNodes(benchmark::State& state) { RunCardsAtOnce(state, false); }

MV_CARDS_AT_ONCE_BENCHMARK(UpdateCardsAtOnce);
MV_CARDS_AT_ONCE_BENCHMARK(UpdateCardsAtOnceOnAlwaysReadyNodes);

}  // namespace
