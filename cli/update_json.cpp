#include "cli/update_json.h"

#include "cli/card_lines.h"
#include "cli/command_errors.h"
#include "cli/console_output.h"
#include "cli/line_text.h"
#include "text/unicode.h"
#include "update/update_state.h"

namespace {

const char* ResultWord(const CardRun& run) {
    if (run.plan == CardPlan::PlanUpToDate) return "upToDate";
    if (run.plan == CardPlan::PlanNoImage) return "noImage";
    if (run.plan == CardPlan::PlanCannotOpen) return "cannotOpen";
    // Every state named: a new final state does not compile quietly into
    // "notStarted".
    switch (run.outcome.load()) {
        case UpdateState::UpdateSucceeded:
            return "updated";
        case UpdateState::ImageRejected:
            return "rejected";
        case UpdateState::WaitTimedOut:
            return "timedOut";
        case UpdateState::UpdateFailed:
            return "failed";
        case UpdateState::CheckImage:
        case UpdateState::SwitchToBootloader:
        case UpdateState::StartUpdate:
        case UpdateState::WriteBlocks:
        case UpdateState::SwitchToApplication:
            break;
    }
    return "notStarted";  // NotFinished
}

}  // namespace

void WriteUpdateJson(const CardRun* runs, uint32_t count, const Options& options, ExitCode exitCode) {
    Write(Stream::OutputStream, ByteLiteral("{\n  \"cards\": [\n"));
    for (uint32_t i = 0; i < count; ++i) {
        const CardRun& run = runs[i];
        uint8_t storage[LineCapacity];
        ByteBuffer line = BufferOver(storage);
        uint8_t nameStorage[LineCapacity];
        ByteBuffer name = BufferOver(nameStorage);
        AppendRunName(name, run);
        // A device that could not say what it is has no name, type or
        // version; a long-form answer has no serial.
        bool known = run.plan != CardPlan::PlanCannotOpen;
        AppendAscii(line, "    {\"name\": ");
        if (known) {
            AppendJsonString(line, SliceOf(name));
        } else {
            AppendAscii(line, "null");
        }
        AppendAscii(line, ", \"serial\": ");
        if (known && run.entry.info.longForm == 0) {
            AppendNumber(line, run.entry.info.serialNumber);
        } else {
            AppendAscii(line, "null");
        }
        AppendAscii(line, ", \"cardType\": ");
        if (known) {
            AppendNumber(line, run.entry.info.cardType);
            AppendAscii(line, ", \"firmwareBefore\": \"");
            AppendVersion(line, run.entry.info.firmwareVersion);
            AppendAscii(line, "\"");
        } else {
            AppendAscii(line, "null, \"firmwareBefore\": null");
        }
        AppendAscii(line, ", \"image\": ");
        if (run.plan == CardPlan::PlanNoImage || run.plan == CardPlan::PlanCannotOpen || run.imageVersion == 0) {
            AppendAscii(line, "null");
        } else {
            AppendAscii(line, "\"");
            AppendVersion(line, run.imageVersion);
            AppendAscii(line, "\"");
        }
        AppendAscii(line, ", \"result\": \"");
        AppendAscii(line, ResultWord(run));
        if (!known) {
            AppendAscii(line, "\", \"reason\": \"");
            AppendAscii(line, ProblemWord(run.problem));
        }
        uint8_t summaryStorage[LineCapacity];
        ByteBuffer summary = BufferOver(summaryStorage);
        AppendSummaryLine(summary, run, options);
        // The summary without the card's name in front.
        uint32_t skip = name.length + 2 <= summary.length ? name.length + 2 : 0;
        AppendAscii(line, "\", \"status\": ");
        AppendJsonString(line, ByteSlice{summary.bytes + skip, summary.length - skip});
        AppendAscii(line, ", \"blocksSent\": ");
        AppendNumber(line, run.sent.load());
        AppendAscii(line, ", \"blocksTotal\": ");
        AppendNumber(line, run.total.load());
        AppendAscii(line, ", \"path\": ");
        AppendJsonString(line, run.entry.device.path);
        AppendAscii(line, i + 1 == count ? "}" : "},");
        WriteLine(Stream::OutputStream, line);
    }
    uint8_t storage[64];
    ByteBuffer tail = BufferOver(storage);
    AppendAscii(tail, "  ],\n  \"exitCode\": ");
    AppendNumber(tail, static_cast<uint32_t>(exitCode));
    AppendAscii(tail, "\n}");
    WriteLine(Stream::OutputStream, tail);
}

void WriteFailureJson(ExitCode exitCode) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "{\n  \"cards\": [],\n  \"exitCode\": ");
    AppendNumber(line, static_cast<uint32_t>(exitCode));
    AppendAscii(line, ",\n  \"error\": ");
    AppendJsonString(line, FirstFailure());
    AppendAscii(line, "\n}");
    WriteLine(Stream::OutputStream, line);
}
