// Any bytes through the image tool's inspection: its verdict is the
// updater's own (header checks, every block sendable, the card type), it
// lists every block the walk finds, and its report always ends in a verdict.
#include <string>

#include "firmware/image.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/image_walk.h"
#include "tools/mvpk/inspect.h"

namespace {

size_t CountLines(const std::string& report, const std::string& part) {
    size_t count = 0;
    for (size_t at = report.find(part); at != std::string::npos; at = report.find(part, at + 1)) ++count;
    return count;
}

std::string LastLine(const std::string& report) {
    size_t start = report.rfind('\n', report.size() - 2);
    return report.substr(start == std::string::npos ? 0 : start + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t size32 = static_cast<uint32_t>(size);
    ImageHeader header;
    bool headerPasses = ParseImageHeader(data, size32, &header);
    fuzz::Walk walk;
    if (headerPasses) walk = fuzz::WalkImage(data, size32);
    bool sendable = headerPasses && walk.allSendable;

    uint8_t ownType = size > 8 ? data[8] : 0;
    const std::optional<uint8_t> cardTypes[] = {std::nullopt, ownType, static_cast<uint8_t>(ownType + 1)};
    for (const std::optional<uint8_t>& cardType : cardTypes) {
        Inspection inspection = InspectImage(data, size, cardType);
        const std::string& report = inspection.report;
        FUZZ_CHECK(report.size() >= 2 && report.back() == '\n');
        bool fits = !cardType || *cardType == ownType;
        FUZZ_CHECK(inspection.accepted == (sendable && fits));
        std::string verdict = LastLine(report);
        FUZZ_CHECK(verdict.rfind(inspection.accepted ? "verdict: accepted" : "verdict: rejected", 0) == 0);
        FUZZ_CHECK(CountLines(report, "verdict:") == 1);
        if (headerPasses) FUZZ_CHECK(CountLines(report, "  offset ") == walk.blocks.size());
    }
    return 0;
}
