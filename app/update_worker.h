// The thread that runs one update and puts the window back together after it.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "update/update_state.h"

MV_DWORD MV_WINAPI UpdateWorker(void* unused);

// Writes the status text of a state into the status line; a value that names
// no state leaves the line as it is.
void ShowUpdateState(UpdateState state);
