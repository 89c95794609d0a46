// The update history over the emulated files: the time per record appended
// (the lock, the size, the write, as each update ends) and per reading of a
// full history (1 MiB of records, newest first, each checked to be one).
// Reports the time per append and per read, and the records read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "update/history_file.h"
#include "update/history_reader.h"

namespace {

const std::u16string Folder = u"C:\\Users\\emulated\\AppData\\Local\\Korbinet\\FwUpdater";

// A record of the length an update leaves (about 800 bytes).
std::string Record() {
    return "{\"version\": 1, \"time\": \"2024-05-01T12:00:00.000Z\", \"program\": \"mvupdate\", \"programVersion\": "
           "\"1.1.0\", \"card\": {\"name\": \"MorvA7 (417)\", \"cardType\": 1, \"serial\": 417, \"uniqueId\": "
           "\"000000000000000000000417\", \"mode\": \"Application\", \"hardwareRevision\": 3, \"path\": "
           "\"\\\\\\\\?\\\\usb#vid_0483&pid_a2a1#0000417#{a5dcbf10-6530-11d2-901f-00c04fb951ed}\"}, "
           "\"firmwareBefore\": \"v1.1.0\", \"image\": {\"version\": \"v1.2.1\", \"cardType\": 1, \"builtIn\": 1, "
           "\"file\": null, \"size\": 4160, \"sha256\": "
           "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"}, \"result\": \"failed\", "
           "\"reason\": {\"stage\": \"writeBlocks\", \"cause\": \"requestFailed\", \"request\": \"writeBlock\", "
           "\"block\": 3, \"blocks\": 5, \"error\": \"timedOut\", \"seen\": null, \"expected\": \"v1.2.1\", \"text\": "
           "\"the card did not answer block 3 of 5 within 1 s\"}, \"reasonText\": \"the card did not answer block 3 "
           "of 5 within 1 s\", \"blocksSent\": 2, \"blocksTotal\": 5, \"seconds\": 1.250}";
}

void MakeFolder() {
    emulator::AddFolder(u"C:\\Users\\emulated\\AppData\\Local\\Korbinet");
    emulator::AddFolder(Folder);
}

void BM_AppendRecord(benchmark::State& state) {
    emulator::Reset();
    MakeFolder();
    const std::string record = Record();
    std::vector<uint8_t> storage(record.size() + 2);
    for (auto _ : state) {
        ByteBuffer line{storage.data(), static_cast<uint32_t>(record.size()), static_cast<uint32_t>(storage.size())};
        for (size_t i = 0; i < record.size(); ++i) storage[i] = static_cast<uint8_t>(record[i]);
        if (AppendToHistory(line).error != ErrorCode::Ok) state.SkipWithError("append failed");
    }
    emulator::Reset();
}
BENCHMARK(BM_AppendRecord);

void BM_ReadFullHistory(benchmark::State& state) {
    emulator::Reset();
    MakeFolder();
    const std::string record = Record() + "\n";
    std::string file;
    while (file.size() + record.size() <= static_cast<size_t>(HistoryRotateSize)) file += record;
    emulator::AddFile(Folder + u"\\history.jsonl", std::vector<uint8_t>(file.begin(), file.end()));
    uint32_t records = 0;
    for (auto _ : state) {
        HistoryReader reader;
        records = 0;
        if (OpenHistory(reader).error == ErrorCode::Ok) {
            ByteSlice line{};
            while (NextHistoryRecord(reader, &line)) ++records;
        }
        CloseHistory(reader);
    }
    state.counters["records"] = records;
    emulator::Reset();
}
BENCHMARK(BM_ReadFullHistory)->Unit(benchmark::kMillisecond);

}  // namespace
