#include "cli/interrupt.h"

#include <atomic>

#include "cli/card_lines.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/line_text.h"
#include "platform/console.h"
#include "platform/kernel.h"
#include "platform/window_program.h"

namespace {

// Read by the handler's own thread while the main thread runs the update.
// The lock keeps the runs from being released while the handler reads them.
platform::Lock watchLock;
CardRun* watchedRuns = nullptr;
uint32_t watchedCount = 0;
const Options* watchedOptions = nullptr;
std::atomic<uint32_t> interrupts{0};

int32_t MV_WINAPI OnConsoleEvent(MV_DWORD event) { return HandleInterrupt(event) ? 1 : 0; }

[[noreturn]] void StopAtOnce() {
    Write(Stream::ErrorStream, ByteLiteral("mvupdate: stopped at once.\n"));
    // Held to the end: the process ends with the lock held.
    platform::AcquireSRWLockExclusive(&watchLock);
    CardRun* runs = watchedRuns;
    const Options* options = watchedOptions;
    uint32_t count = watchedCount;
    for (uint32_t i = 0; runs != nullptr && options != nullptr && i < count; ++i) {
        if (!MayBeInBootloader(runs[i]) || runs[i].outcome.load() != NotFinished) continue;
        uint8_t storage[LineCapacity];
        ByteBuffer line = BufferOver(storage);
        AppendCardName(line, runs[i].entry.info);
        AppendAscii(line, " may be left in its bootloader; resume with: ");
        AppendResumeCommand(line, runs[i], *options);
        WriteLine(Stream::ErrorStream, line);
    }
    platform::ExitProcess(static_cast<uint32_t>(ExitCode::ExitInterrupted));
}

}  // namespace

void WatchInterrupts(CardRun* runs, uint32_t count, const Options& options) {
    interrupts.store(0);
    platform::AcquireSRWLockExclusive(&watchLock);
    watchedOptions = &options;
    watchedCount = count;
    watchedRuns = runs;
    platform::ReleaseSRWLockExclusive(&watchLock);
    platform::SetConsoleCtrlHandler(OnConsoleEvent, true);
}

void StopWatchingInterrupts() {
    platform::SetConsoleCtrlHandler(OnConsoleEvent, false);
    platform::AcquireSRWLockExclusive(&watchLock);
    watchedRuns = nullptr;
    watchedCount = 0;
    watchedOptions = nullptr;
    platform::ReleaseSRWLockExclusive(&watchLock);
}

bool StopRequested() { return interrupts.load() != 0; }

bool HandleInterrupt(uint32_t event) {
    if (event != platform::CTRL_C_EVENT && event != platform::CTRL_BREAK_EVENT) return false;
    if (interrupts.fetch_add(1) == 0) {
        Write(Stream::ErrorStream, ByteLiteral("mvupdate: interrupted; the cards being written are finished first, no "
                                               "other card is begun. Press Ctrl+C again to stop at once.\n"));
        return true;
    }
    StopAtOnce();
}
