// The words for each state of an update, as the user reads them: the window's
// status line and the console program's lines say the same.
#pragma once

#include "update/update_state.h"

// "" for CheckImage (nothing to say before the card is asked anything), and
// for any value that is not a state.
const char16_t* UpdateStateText(UpdateState state);

// A final state's word for scripts and the history, the same in update
// --json and in each record: "updated", "rejected", "timedOut", "failed";
// null for a state that is not final.
const char* OutcomeWord(UpdateState state);
