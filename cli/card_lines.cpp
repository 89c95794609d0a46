#include "cli/card_lines.h"

#include "cli/line_text.h"
#include "text/unicode.h"
#include "update/update_state.h"
#include "update/update_state_text.h"

namespace {

constexpr uint32_t BarWidth = 16;

void AppendStage(ByteBuffer& line, UpdateState state) {
    // The window leaves its status line empty while the image is checked.
    if (state == UpdateState::CheckImage) {
        AppendAscii(line, "Waiting");
        return;
    }
    AppendUtf16(line, UpdateStateText(state));
}

void AppendQuoted(ByteBuffer& line, const char16_t* text) {
    AppendAscii(line, "\"");
    AppendUtf16(line, text);
    AppendAscii(line, "\"");
}

}  // namespace

bool MayBeInBootloader(const CardRun& run) {
    UpdateState outcome = run.outcome.load();
    if (outcome == UpdateState::UpdateSucceeded || outcome == UpdateState::ImageRejected) return false;
    return run.started.load() != 0 &&
           (IsPastImageCheck(run.stage.load()) || run.entry.info.mode == CardMode::Bootloader);
}

void AppendRunName(ByteBuffer& line, const CardRun& run) {
    if (run.plan == CardPlan::PlanCannotOpen) {
        AppendUtf16(line, run.entry.device.path);
    } else {
        AppendCardName(line, run.entry.info);
    }
}

void AppendProgressRow(ByteBuffer& line, const CardRun& run) {
    AppendRunName(line, run);
    PadTo(line, 20);
    if (run.plan != CardPlan::PlanUpdate) {  // such a card's row says so, once
        AppendAscii(line, run.plan == CardPlan::PlanUpToDate  ? "Already up to date"
                          : run.plan == CardPlan::PlanNoImage ? "No built-in firmware"
                                                              : "Cannot be used");
        return;
    }
    UpdateState outcome = run.outcome.load();
    AppendStage(line, outcome != NotFinished ? outcome : run.stage.load());
    PadTo(line, 52);
    uint32_t total = run.total.load();
    uint32_t sent = run.sent.load();
    if (total == 0) return;
    uint32_t filled = sent >= total ? BarWidth : sent * BarWidth / total;
    AppendAscii(line, "[");
    for (uint32_t i = 0; i < BarWidth; ++i) AppendAscii(line, i < filled ? "#" : ".");
    AppendAscii(line, "] ");
    AppendNumber(line, sent);
    AppendAscii(line, "/");
    AppendNumber(line, total);
}

void AppendStageLine(ByteBuffer& line, const CardRun& run, UpdateState state) {
    AppendRunName(line, run);
    AppendAscii(line, ": ");
    AppendStage(line, state);
}

void AppendResumeCommand(ByteBuffer& line, const CardRun& run, const Options& options) {
    AppendAscii(line, "mvupdate update --card ");
    AppendQuoted(line, run.entry.device.path);
    if (options.file != nullptr) {
        AppendAscii(line, " --file ");
        AppendQuoted(line, options.file);
    }
}

void AppendSummaryLine(ByteBuffer& line, const CardRun& run, const Options& options) {
    AppendRunName(line, run);
    AppendAscii(line, ": ");
    if (run.plan == CardPlan::PlanCannotOpen) {
        AppendAscii(line, "Not updated: ");
        AppendAscii(line, ProblemText(run.problem));
        return;
    }
    if (run.plan == CardPlan::PlanUpToDate) {
        AppendAscii(line, "Already up to date (");
        AppendVersion(line, run.entry.info.firmwareVersion);
        AppendAscii(line, "); --force installs ");
        AppendVersion(line, run.imageVersion);
        AppendAscii(line, " again");
        return;
    }
    if (run.plan == CardPlan::PlanNoImage) {
        AppendAscii(line, "No built-in firmware for this card; give an image with --file IMAGE.mvpk");
        return;
    }
    UpdateState outcome = run.outcome.load();
    if (outcome == NotFinished) {
        AppendAscii(line, "Not started (interrupted)");
        return;
    }
    AppendUtf16(line, UpdateStateText(outcome));
    switch (outcome) {
        case UpdateState::UpdateSucceeded:
            AppendAscii(line, " (");
            AppendVersion(line, run.imageVersion);
            AppendAscii(line, ")");
            break;
        case UpdateState::ImageRejected:
            // Nothing was sent: the card still runs what it ran.
            AppendAscii(line, options.file != nullptr ? "; the file is not an image for this card, nothing was sent"
                                                      : "; nothing was sent");
            break;
        case UpdateState::WaitTimedOut:
        case UpdateState::UpdateFailed:
            AppendAscii(line, MayBeInBootloader(run) ? "; the card may be in its bootloader. Resume with: "
                                                     : "; try again with: ");
            AppendResumeCommand(line, run, options);
            break;
        case UpdateState::CheckImage:  // not final: nothing to add
        case UpdateState::SwitchToBootloader:
        case UpdateState::StartUpdate:
        case UpdateState::WriteBlocks:
        case UpdateState::SwitchToApplication:
            break;
    }
}
