#include "cli/card_lines.h"

#include "cli/card_identity_text.h"
#include "cli/line_text.h"
#include "cli/pasted_command.h"
#include "text/unicode.h"
#include "update/failure_text.h"
#include "update/update_state.h"
#include "update/update_state_text.h"

const char* accessLostAdvice = "another program may have opened the card as it restarted: close that program";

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

// The identity token, widened for the quoting (it is ASCII).
struct TokenText {
    char16_t units[96];
};

TokenText TokenOf(const CardInfo& info) {
    uint8_t storage[96];
    ByteBuffer bytes = BufferOver(storage);
    AppendIdentityToken(bytes, info);
    TokenText token{};
    for (uint32_t i = 0; i < bytes.length && i + 1 < 96; ++i) token.units[i] = bytes.bytes[i];
    return token;
}

// "the file's v1.1.0" or "the built-in v1.1.0": where the image came from.
void AppendImageVersion(ByteBuffer& line, const CardRun& run, const Options& options) {
    AppendAscii(line, options.file != nullptr ? "the file's " : "the built-in ");
    AppendVersion(line, run.imageVersion);
}

// The card was heard from last as it was let go to restart, and what was
// in the way was the permission to open it again: the system gave the card
// that came back other rights than the one that left.
bool LostAccessInRestart(const CardRun& run) {
    const UpdateFailure& failure = run.failure;
    return failure.error == ErrorCode::AccessDenied &&
           (failure.cause == FailureCause::CouldNotReopen || failure.cause == FailureCause::NothingAtPort);
}

// The card stopped answering or went away: whatever state it is in, a fresh
// start on the bus is what gets it talking again.
bool WantsReplugging(const CardRun& run) {
    const UpdateFailure& failure = run.failure;
    if (failure.cause == FailureCause::NothingAtPort) return true;
    return failure.cause == FailureCause::RequestFailed &&
           (failure.error == ErrorCode::NoDevice || failure.error == ErrorCode::TimedOut);
}

// After a failure: why the card may be left in its bootloader, or that it
// runs its application, with what to do about it and the command that tries
// again, always last on the line so that it can be copied whole.
void AppendWhatToDoNext(ByteBuffer& line, const CardRun& run, const Options& options) {
    if (run.returned.load()) {
        // It answered in its application, on the version it names: no
        // bootloader to resume from, the update simply did not take.
        bool kept = run.returnedVersion.load() == run.entry.info.firmwareVersion;
        AppendAscii(line, kept ? "; it kept its firmware. Try again with: " : "; try again with: ");
    } else if (MayBeInBootloader(run) && LostAccessInRestart(run)) {
        AppendAscii(line, "; ");
        AppendAscii(line, accessLostAdvice);
        AppendAscii(line, ", then resume with: ");
    } else if (MayBeInBootloader(run) && WantsReplugging(run)) {
        AppendAscii(line, "; the card may be in its bootloader: unplug it and plug it in again, then resume with: ");
    } else if (MayBeInBootloader(run)) {
        AppendAscii(line, "; the card may be in its bootloader. Resume with: ");
    } else {
        AppendAscii(line, "; try again with: ");
    }
    AppendResumeCommand(line, run, options);
}

// ": block 3 of 5 was refused by the card": the engine's words for why,
// when it gave any.
void AppendReason(ByteBuffer& line, const CardRun& run) {
    if (run.failure.cause == FailureCause::None) return;
    AppendAscii(line, ": ");
    AppendFailureWords(line, run.failure);
}

}  // namespace

bool MayBeInBootloader(const CardRun& run) {
    if (run.returned.load()) return false;  // heard from in its application at the end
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
    switch (run.plan) {  // such a card's row says so, once
        case CardPlan::PlanUpdate:
            break;
        case CardPlan::PlanUpToDate:
            AppendAscii(line, "Already up to date");
            return;
        case CardPlan::PlanNewer:
            AppendAscii(line, "Runs a newer version");
            return;
        case CardPlan::PlanNoImage:
            AppendAscii(line, "No built-in firmware");
            return;
        case CardPlan::PlanCannotOpen:
            AppendAscii(line, "Cannot be used");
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
    TokenText token = TokenOf(run.entry.info);
    const char16_t* path = run.entry.device.path;
    bool pastes =
        PastesWhole(path) && PastesWhole(token.units) && (options.file == nullptr || PastesWhole(options.file));
    if (pastes) {
        AppendAscii(line, "mvupdate update --card ");
        AppendPastedValue(line, path);
        AppendAscii(line, " --expect ");
        AppendPastedValue(line, token.units);
        if (options.file != nullptr) {
            AppendAscii(line, " --file ");
            AppendPastedValue(line, options.file);
        }
        if (options.force) AppendAscii(line, " --force");
        return;
    }
    // A command that a shell would change runs something else than it says:
    // the arguments as they are, for the person to give them as they will.
    AppendAscii(line,
                "mvupdate with these arguments, one a line (on one line, cmd or PowerShell would change some "
                "of them):\n    update\n    --card\n    ");
    AppendUtf16(line, path);
    AppendAscii(line, "\n    --expect\n    ");
    AppendUtf16(line, token.units);
    if (options.file != nullptr) {
        AppendAscii(line, "\n    --file\n    ");
        AppendUtf16(line, options.file);
    }
    if (options.force) AppendAscii(line, "\n    --force");
}

void AppendSummaryLine(ByteBuffer& line, const CardRun& run, const Options& options) {
    AppendRunName(line, run);
    AppendAscii(line, ": ");
    switch (run.plan) {
        case CardPlan::PlanUpdate:
            break;
        case CardPlan::PlanUpToDate:
            AppendAscii(line, "Already up to date (");
            AppendVersion(line, run.entry.info.firmwareVersion);
            AppendAscii(line, "); --force installs ");
            AppendVersion(line, run.imageVersion);
            AppendAscii(line, " again");
            return;
        case CardPlan::PlanNewer:
            // Not "up to date": the image is older, and --force would put
            // the older version on.
            AppendAscii(line, "Left alone: it runs ");
            AppendVersion(line, run.entry.info.firmwareVersion);
            AppendAscii(line, ", newer than ");
            AppendImageVersion(line, run, options);
            AppendAscii(line, "; --force installs ");
            AppendVersion(line, run.imageVersion);
            AppendAscii(line, " in its place");
            return;
        case CardPlan::PlanNoImage:
            AppendAscii(line, "No built-in firmware for this card; give an image with --file IMAGE.mvpk");
            return;
        case CardPlan::PlanCannotOpen:
            AppendAscii(line, "Not updated: ");
            AppendAscii(line, ProblemText(run.problem));
            return;
    }
    UpdateState outcome = run.outcome.load();
    if (outcome == NotFinished) {
        if (run.started.load() == 0) {
            AppendAscii(line, "Not started (interrupted)");
            return;
        }
        AppendAscii(line, "Stopped at once (");
        AppendStage(line, run.stage.load());
        AppendAscii(line, ")");
        if (MayBeInBootloader(run)) {
            AppendAscii(line, "; the card may be in its bootloader. Resume with: ");
        } else {
            AppendAscii(line, "; nothing was sent. Try again with: ");
        }
        AppendResumeCommand(line, run, options);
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
            AppendReason(line, run);
            AppendAscii(line, "; nothing was sent");
            break;
        case UpdateState::WaitTimedOut:
        case UpdateState::UpdateFailed:
            AppendReason(line, run);
            AppendWhatToDoNext(line, run, options);
            break;
        case UpdateState::CheckImage:  // not final: nothing to add
        case UpdateState::SwitchToBootloader:
        case UpdateState::StartUpdate:
        case UpdateState::WriteBlocks:
        case UpdateState::SwitchToApplication:
            break;
    }
}
