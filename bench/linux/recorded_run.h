// What an `mvupdate update --all --trace FILE` run over the testbed left
// behind, checked after the timed part: the trace and the update history,
// both in a folder of the run's own (the history under XDG_STATE_HOME).
// A benchmark that records must record faithfully, or its figures measure
// something else than the program users run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/linux/usb_testbed.h"

namespace bench_linux {

// A fresh folder for one run: its trace's path, and its own XDG_STATE_HOME
// (set for the processes started from now on). Removed, with its contents,
// when done with.
class RunFolder {
  public:
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    std::string TracePath() const { return root + "/trace.jsonl"; }
    std::string HistoryPath() const { return root + "/state/morvane-updater/history.jsonl"; }

  private:
    std::string root;
};

std::string ReadWhole(const std::string& path);

// A card of the testbed, by its port and its index there.
struct BenchCard {
    std::string port;
    size_t card;
};

// "" when every line of the trace is one JSON object and each card's claims
// and requests in it are, in order, those the testbed's card saw; else what
// is wrong. `lines` gets the number of lines.
std::string CheckTrace(const std::string& trace, linux_test::UsbTestbed& bed, const std::vector<BenchCard>& cards,
                       size_t& lines);

// "" when the history holds one JSON record per card, each of an update
// that succeeded; else what is wrong.
std::string CheckHistory(const std::string& history, size_t cards);

}  // namespace bench_linux
