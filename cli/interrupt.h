// Ctrl+C while cards are updated. A card stopped in the middle of its blocks
// is left without a whole firmware, so the first interrupt only stops cards
// that have not begun and lets the others finish; the second stops at once,
// names every card that may be left in its bootloader with the command that
// resumes it, and ends the output as the update would have (the summary, or
// the JSON document), with ExitInterrupted.
//
// Ctrl+Break and closing the console (on Linux SIGTERM and SIGHUP, which the
// platform hands over as CTRL_CLOSE_EVENT) stop at once, as a second Ctrl+C:
// whoever sends them wants the program gone, not the cards finished.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/card_run.h"
#include "cli/update_end.h"

// From here until StopWatchingInterrupts, the console's events act on this
// update: before any card is chosen, a stop ends it with no card begun.
void WatchInterrupts(const Options& options);
// The cards' runs, once they exist, for the stop to account for.
void WatchRuns(const UpdateEnd& end);
// After it the update writes its own end: a stop still on its way ends
// nothing (it waits here for one under way to end the process).
void StopWatchingInterrupts();

// Marks the card's update begun, unless an interrupt came first: one step
// under the handler's lock, so that to the handler every card has either
// begun or will never begin. False: the card must hear nothing.
bool BeginCard(CardRun& run);

// What the handler does for each event; true when it handled it. A stop
// ends the process with ExitInterrupted.
bool HandleInterrupt(uint32_t event);
