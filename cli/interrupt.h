// Ctrl+C while cards are updated. A card stopped in the middle of its blocks
// is left without a whole firmware, so the first interrupt only stops cards
// that have not begun and lets the others finish; the second stops at once
// and says which cards may be left in their bootloader, and how to resume.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/card_run.h"

// From here until StopWatchingInterrupts, Ctrl+C (and Ctrl+Break) act on
// these runs.
void WatchInterrupts(CardRun* runs, uint32_t count, const Options& options);
void StopWatchingInterrupts();

// True once the first interrupt came: no further card may begin.
bool StopRequested();

// What the handler does for each event; true when it handled it. The second
// Ctrl+C ends the process with ExitInterrupted.
bool HandleInterrupt(uint32_t event);
