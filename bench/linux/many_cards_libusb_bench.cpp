// mvupdate for Linux updating 1, 4, 16, 32 and 64 cards at once (`mvupdate update
// --all`, the shipped program in a process of its own) over real libusb,
// against cards that umockdev emulates with the card model and the card
// server's latencies as real waits: each request takes what it takes the
// card server (the interface claim excepted: it is no URB), and a card is
// away for the server's default second after each switch. Reports, per
// number of cards:
//   ms            the whole run, listing included (real time)
//   ratio_to_one  that time over the time for one card
// umockdev's preload library keeps at most 50 emulated device files open in
// one process, so a run whose cards are all open at once past that ends with
// "fd_map_add(): overflow" from mvupdate: a limit of the testbed, not of
// the program.
// Run under umockdev's preload library, as an ordinary user:
//   tests/linux/run-unprivileged build/linux/bench/linux/many_cards_libusb_bench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <string>

#include "bench/cards_at_once.h"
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

void UpdateCardsAtOnce(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        linux_test::UsbTestbed bed;
        bed.SetLatencies({{"identity", 60}, {"switch", 300}, {"start", 400}, {"block", 150}});
        // Four hubs of four ports each, as a bench of 16 cards is wired.
        for (int hub = 0; hub < (count + 3) / 4; ++hub) bed.AddDevice("1-" + std::to_string(hub + 1), 0x05E3, 0x0608);
        for (int i = 0; i < count; ++i) {
            size_t card = bed.AddCard("1-" + std::to_string(i / 4 + 1) + "." + std::to_string(i % 4 + 1),
                                      TestCard().Serial(static_cast<uint32_t>(1000 + i)));
            bed.ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 1000; });
        }
        double cpuBefore = ChildrenCpuMs();
        auto start = std::chrono::steady_clock::now();
        linux_test::ProgramRun run = linux_test::RunProgram({MVUPDATE_PATH, "update", "--all"});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_ms_per_card"] = (ChildrenCpuMs() - cpuBefore) / count;
        state.SetIterationTime(seconds);
        if (run.exitCode != 0) state.SkipWithError(("mvupdate failed: " + run.output + run.error).c_str());
    }
    bench::ReportCardsAtOnce(state, seconds);
}

MV_CARDS_AT_ONCE_BENCHMARK(UpdateCardsAtOnce);

}  // namespace
