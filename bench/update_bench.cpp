// One whole update of each built-in image against an emulated card that takes
// R milliseconds to restart. Reports, per image:
//   overhead_ms  the update's duration on the emulator's clock minus 2R: what
//                the polling adds to the card's two restarts (at most two poll
//                intervals, 200 ms, since transfers take no emulated time)
//   CPU time     the real time the whole update costs the host (the
//                benchmark's own column)
// Run: build/<dir>/bench/update_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "tests/support/test_card.h"
#include "update/update_job.h"
#include "usb/identity.h"

namespace {

void UpdateBuiltInImage(benchmark::State& state) {
    const std::vector<std::vector<uint8_t>> images = emulator::BuiltInImages();
    const std::vector<uint8_t>& image = images.at(static_cast<size_t>(state.range(0)));
    const uint32_t restart = static_cast<uint32_t>(state.range(1));
    double overhead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emulator::Reset();
        std::u16string path = emulator::CardPath(u"bench");
        emulator::DeviceId card = emulator::AddCard(path, TestCard().Type(image[8]).Version(0x0100));
        emulator::ChangeCard(card, [&](emulator::CardModel& model) { model.restartMilliseconds = restart; });
        UpdateJob job{};
        job.image = image.data();
        job.imageSize = static_cast<uint32_t>(image.size());
        for (size_t i = 0; i < path.size(); ++i) job.target.device.path[i] = path[i];
        DeviceRef device = job.target.device;
        QueryIdentity(job.target, device);
        state.ResumeTiming();

        double start = emulator::NowSeconds();
        if (Open(job.connection, job.target) != ErrorCode::Ok) Close(job.connection);
        while (Step(job)) {
        }
        Close(job.connection);
        overhead = (emulator::NowSeconds() - start) * 1000.0 - 2.0 * restart;
        if (job.state != UpdateState::UpdateSucceeded) state.SkipWithError("update did not succeed");
    }
    state.counters["overhead_ms"] = overhead;
    state.counters["bytes"] = static_cast<double>(image.size());
}

BENCHMARK(UpdateBuiltInImage)
    ->ArgsProduct({{0, 1, 2, 3}, {250, 500, 1234}})
    ->ArgNames({"image", "restart_ms"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
