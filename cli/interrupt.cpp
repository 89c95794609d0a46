#include "cli/interrupt.h"

#include <atomic>

#include "cli/card_lines.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/line_text.h"
#include "cli/update_json.h"
#include "platform/console.h"
#include "platform/kernel.h"
#include "platform/window_program.h"

namespace {

// Read by the handler's own thread while the main thread runs the update.
// The lock keeps the runs from being released while the handler reads them,
// and makes a card's start and an interrupt one order.
platform::Lock watchLock;
const Options* watchedOptions = nullptr;
UpdateEnd watchedEnd{nullptr, 0, nullptr, 0};
std::atomic<uint32_t> interrupts{0};

int32_t MV_WINAPI OnConsoleEvent(MV_DWORD event) { return HandleInterrupt(event) ? 1 : 0; }

void AppendStopNotice(ByteBuffer& text) {
    AppendAscii(text, watchedEnd.runs == nullptr ? "mvupdate: stopped at once; no card was begun.\n"
                                                 : "mvupdate: stopped at once.\n");
    for (uint32_t i = 0; i < watchedEnd.count; ++i) {
        const CardRun& run = watchedEnd.runs[i];
        // Ended or not: a card that failed after its restart is as much in
        // its bootloader as one still being written.
        if (!MayBeInBootloader(run)) continue;
        AppendCardName(text, run.entry.info);
        AppendAscii(text, " may be left in its bootloader; resume with: ");
        AppendResumeCommand(text, run, *watchedOptions);
        AppendAscii(text, "\n");
    }
}

void AppendStopEnd(ByteBuffer& text) {
    if (watchedEnd.runs != nullptr) {
        AppendUpdateEnd(text, watchedEnd, ExitCode::ExitInterrupted);
    } else if (watchedOptions->json) {
        AppendFailureJson(text, ExitCode::ExitInterrupted, ByteLiteral("interrupted before any card was begun"));
    }
}

// Returns only when the update is no longer watched: it has ended, and its
// own end is being written.
void StopAtOnce() {
    // Held to the end: the process ends with the lock held, so that no card
    // begins and the runs stay as they are read here.
    platform::AcquireSRWLockExclusive(&watchLock);
    if (watchedOptions == nullptr) {
        platform::ReleaseSRWLockExclusive(&watchLock);
        return;
    }
    ByteBuffer error = BuildWholeText(AppendStopNotice);
    ByteBuffer output = BuildWholeText(AppendStopEnd);
    WriteLastWords(SliceOf(error), SliceOf(output));
    platform::ExitProcess(static_cast<uint32_t>(ExitCode::ExitInterrupted));
}

}  // namespace

void WatchInterrupts(const Options& options) {
    interrupts.store(0);
    platform::AcquireSRWLockExclusive(&watchLock);
    watchedOptions = &options;
    watchedEnd = UpdateEnd{nullptr, 0, &options, 0};
    platform::ReleaseSRWLockExclusive(&watchLock);
    platform::SetConsoleCtrlHandler(OnConsoleEvent, true);
}

void WatchRuns(const UpdateEnd& end) {
    platform::AcquireSRWLockExclusive(&watchLock);
    watchedEnd = end;
    platform::ReleaseSRWLockExclusive(&watchLock);
}

void StopWatchingInterrupts() {
    platform::SetConsoleCtrlHandler(OnConsoleEvent, false);
    platform::AcquireSRWLockExclusive(&watchLock);
    watchedOptions = nullptr;
    watchedEnd = UpdateEnd{nullptr, 0, nullptr, 0};
    platform::ReleaseSRWLockExclusive(&watchLock);
}

bool BeginCard(CardRun& run) {
    platform::AcquireSRWLockExclusive(&watchLock);
    bool begin = interrupts.load() == 0;
    if (begin) run.started.store(1);
    platform::ReleaseSRWLockExclusive(&watchLock);
    return begin;
}

bool HandleInterrupt(uint32_t event) {
    bool atOnce = event == platform::CTRL_BREAK_EVENT || event == platform::CTRL_CLOSE_EVENT;
    if (event != platform::CTRL_C_EVENT && !atOnce) return false;
    platform::AcquireSRWLockExclusive(&watchLock);
    uint32_t before = interrupts.fetch_add(1);
    platform::ReleaseSRWLockExclusive(&watchLock);
    if (before == 0 && !atOnce) {
        Write(Stream::ErrorStream, ByteLiteral("mvupdate: interrupted; the cards being written are finished first, no "
                                               "other card is begun. Press Ctrl+C again to stop at once.\n"));
        return true;
    }
    StopAtOnce();
    return true;
}
