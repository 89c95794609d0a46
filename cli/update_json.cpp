#include "cli/update_json.h"

#include "cli/card_lines.h"
#include "cli/line_text.h"
#include "text/unicode.h"
#include "update/failure_text.h"
#include "update/update_state.h"
#include "update/update_state_text.h"

namespace {

const char* ResultWord(const CardRun& run) {
    switch (run.plan) {
        case CardPlan::PlanUpdate:
            break;
        case CardPlan::PlanUpToDate:
            return "upToDate";
        case CardPlan::PlanNewer:
            return "newer";
        case CardPlan::PlanNoImage:
            return "noImage";
        case CardPlan::PlanCannotOpen:
            return "cannotOpen";
    }
    const char* word = OutcomeWord(run.outcome.load());
    if (word != nullptr) return word;
    // NotFinished: begun and stopped at once, or never begun.
    return run.started.load() != 0 ? "stopped" : "notStarted";
}

// Why a card was not updated, always an object or null so that a script
// reads one shape: the engine's reason for an update that ended without
// success; for a card that could not be asked what it is, the device's
// problem word (as `list --json` gives it) and its text; null otherwise.
void AppendReasonJson(ByteBuffer& line, const CardRun& run) {
    if (run.plan == CardPlan::PlanCannotOpen) {
        AppendAscii(line, "{\"problem\": \"");
        AppendAscii(line, ProblemWord(run.problem));
        AppendAscii(line, "\", \"text\": \"");
        AppendAscii(line, ProblemText(run.problem));
        AppendAscii(line, "\"}");
        return;
    }
    UpdateState outcome = run.outcome.load();
    bool ended = run.plan == CardPlan::PlanUpdate && IsFinalState(outcome) && outcome != UpdateState::UpdateSucceeded;
    if (!ended || run.failure.cause == FailureCause::None) {
        AppendAscii(line, "null");
        return;
    }
    AppendFailureJson(line, run.failure);
}

void AppendCard(ByteBuffer& line, const CardRun& run, const Options& options) {
    // A device that could not say what it is has no name, type or version;
    // its name is its path, which may be long. A long-form answer has no
    // serial.
    ByteBuffer name = BuildWholeText([&](ByteBuffer& text) { AppendRunName(text, run); });
    bool known = run.plan != CardPlan::PlanCannotOpen;
    AppendAscii(line, "    {\"name\": ");
    if (known) {
        AppendJsonString(line, SliceOf(name));
    } else {
        AppendAscii(line, "null");
    }
    AppendAscii(line, ", \"serial\": ");
    if (known) {
        AppendSerialJson(line, run.entry.info);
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
    AppendAscii(line, "\", \"reason\": ");
    AppendReasonJson(line, run);
    AppendAscii(line, ", \"status\": ");
    // The summary line without the card's name in front.
    ByteBuffer summary = BuildWholeText([&](ByteBuffer& text) { AppendSummaryLine(text, run, options); });
    uint32_t skip = name.length + 2 <= summary.length ? name.length + 2 : 0;
    AppendJsonString(line, ByteSlice{summary.bytes + skip, summary.length - skip});
    ReleaseWholeText(summary);
    ReleaseWholeText(name);
    AppendAscii(line, ", \"blocksSent\": ");
    AppendNumber(line, run.sent.load());
    AppendAscii(line, ", \"blocksTotal\": ");
    AppendNumber(line, run.total.load());
    AppendAscii(line, ", \"path\": ");
    AppendJsonString(line, run.entry.device.path);
    AppendAscii(line, "}");
}

}  // namespace

void AppendUpdateJson(ByteBuffer& document, const CardRun* runs, uint32_t count, const Options& options,
                      ExitCode exitCode) {
    AppendAscii(document, "{\n  \"cards\": [\n");
    for (uint32_t i = 0; i < count; ++i) {
        AppendCard(document, runs[i], options);
        AppendAscii(document, i + 1 == count ? "\n" : ",\n");
    }
    AppendAscii(document, "  ],\n  \"exitCode\": ");
    AppendNumber(document, static_cast<uint32_t>(exitCode));
    AppendAscii(document, "\n}\n");
}

void AppendFailureJson(ByteBuffer& document, ExitCode exitCode, ByteSlice error) {
    AppendAscii(document, "{\n  \"cards\": [],\n  \"exitCode\": ");
    AppendNumber(document, static_cast<uint32_t>(exitCode));
    AppendAscii(document, ",\n  \"error\": ");
    if (error.length == 0) {
        AppendAscii(document, "null");
    } else {
        AppendJsonString(document, error);
    }
    AppendAscii(document, "\n}\n");
}
