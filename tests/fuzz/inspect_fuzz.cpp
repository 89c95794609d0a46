// Any bytes through the image tool's inspection: its verdict is the
// updater's own (header checks, every block sendable, the card type), it
// lists every block the walk finds, and its report always ends in a verdict.
#include <string>

#include "firmware/image.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/image_walk.h"
#include "tools/mvpk/inspect.h"

namespace {

// What the checks need of a report, in one pass over its lines (searching
// the whole report for each part once took most of every run).
struct Lines {
    size_t verdicts = 0;  // lines that begin "verdict:"
    size_t blocks = 0;    // lines "  NNNN  offset ..."
    std::string last;
};

FUZZ_UNTRACED bool Starts(const char* line, size_t length, size_t at, const char* part) {
    for (size_t i = 0; part[i] != 0; ++i) {
        if (at + i >= length || line[at + i] != part[i]) return false;
    }
    return true;
}

FUZZ_UNTRACED Lines LinesOf(const std::string& report) {
    Lines lines;
    for (size_t start = 0; start < report.size();) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const char* line = report.data() + start;
        size_t length = end - start;
        if (Starts(line, length, 0, "verdict:")) ++lines.verdicts;
        if (Starts(line, length, 6, "  offset ")) ++lines.blocks;
        lines.last.assign(line, length);
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t size32 = static_cast<uint32_t>(size);
    ImageHeader header;
    bool headerPasses = ParseImageHeader(data, size32, &header);
    fuzz::Walk walk;
    if (headerPasses) walk = fuzz::WalkImage(data, size32);
    // Nor is an image of a version that an empty card reports.
    bool sendable = headerPasses && walk.allSendable && header.version != 0 && header.version != 0xFFFF;

    uint8_t ownType = size > 8 ? data[8] : 0;
    const std::optional<uint8_t> cardTypes[] = {std::nullopt, ownType, static_cast<uint8_t>(ownType + 1)};
    for (const std::optional<uint8_t>& cardType : cardTypes) {
        Inspection inspection = InspectImage(data, size, cardType);
        const std::string& report = inspection.report;
        FUZZ_CHECK(report.size() >= 2 && report.back() == '\n');
        bool fits = !cardType || *cardType == ownType;
        FUZZ_CHECK(inspection.accepted == (sendable && fits && size <= 65536));
        Lines lines = LinesOf(report);
        FUZZ_CHECK(lines.last.rfind(inspection.accepted ? "verdict: accepted" : "verdict: rejected", 0) == 0);
        FUZZ_CHECK(lines.verdicts == 1);
        if (headerPasses) FUZZ_CHECK(lines.blocks == walk.blocks.size());
    }
    return 0;
}
