/*
 * Gives each run a temporary folder and afterwards compares what the run wrote there with what the
 * testbed's cards saw. The folder must exist before the program starts, because its constructor
 * sets the environment that the child inherits, and must outlive the reading of both files. Both
 * checks split the text into lines, parse each one, and return at the first mismatch, so a later
 * problem stays unreported until the earlier one is gone.
 */
#include "bench/linux/recorded_run.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "tests/support/json_document.h"

namespace bench_linux {

namespace {

// A final newline adds no extra line and empty text gives none, but a blank line in between is
// kept and then has to parse as JSON.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The card's device path as mvupdate for Linux names it.
std::string DevicePath(const std::string& port) {
    char ids[32];
    std::snprintf(ids, sizeof ids, ":vid_%04x&pid_%04x", emulator::ModelVendorId, emulator::ModelProductId);
    return "usb:" + port + ids;
}

// A line that does not parse as one JSON object, by its number from 1; 0 when all do.
size_t FirstBadLine(const std::vector<std::string>& lines, std::string& problem) {
    for (size_t i = 0; i < lines.size(); ++i) {
        auto value = json_test::ParseJson(lines[i], &problem);
        if (!value) return i + 1;
        if (value->kind != json_test::Value::Kind::Object) {
            problem = "not an object";
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

RunFolder::RunFolder() {
    char folder[] = "/tmp/mv-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
    root = folder;
    std::filesystem::create_directory(root + "/state");
    // The variable stays set after the folder is removed, until the next RunFolder overwrites it.
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
}

RunFolder::~RunFolder() {
    // With an error_code, a failed removal is reported there instead of thrown out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// A file that cannot be opened reads as "", which CheckHistory reports as 0 records when cards
// were expected.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string CheckTrace(const std::string& trace, linux_test::UsbTestbed& bed, const std::vector<BenchCard>& cards,
                       size_t& lines) {
    std::vector<std::string> all = Lines(trace);
    lines = all.size();
    std::string problem;
    if (size_t bad = FirstBadLine(all, problem)) return "trace line " + std::to_string(bad) + ": " + problem;
    auto traced = emulator::ReadTrace(trace, problem);
    if (!traced) return "trace: " + problem;
    // With equal counts and distinct ports, finding every card below also rules out a stranger in
    // the trace.
    if (traced->size() != cards.size()) {
        return "trace: " + std::to_string(traced->size()) + " cards, not " + std::to_string(cards.size());
    }
    for (const BenchCard& card : cards) {
        auto found = traced->find(DevicePath(card.port));
        if (found == traced->end()) return "trace: no card at " + card.port;
        std::vector<std::string> saw = bed.Requests(card.card);
        // Releases are dropped from the testbed's list only, since the comparison covers claims
        // and requests.
        saw.erase(std::remove(saw.begin(), saw.end(), "release"), saw.end());
        if (linux_test::AskedInTrace(found->second) != saw)
            return "trace: the card at " + card.port + " saw other requests";
    }
    return "";
}

std::string CheckHistory(const std::string& history, size_t cards) {
    std::vector<std::string> records = Lines(history);
    if (records.size() != cards) {
        return "history: " + std::to_string(records.size()) + " records, not " + std::to_string(cards);
    }
    std::string problem;
    if (size_t bad = FirstBadLine(records, problem)) return "history line " + std::to_string(bad) + ": " + problem;
    for (const std::string& record : records) {
        // FirstBadLine has already parsed every record, so the result dereferenced here holds a
        // value.
        if ((*json_test::ParseJson(record))["result"].text != "updated") return "history: " + record;
    }
    return "";
}

}  // namespace bench_linux
