// Functions to run when the program ends, first registered first run. The
// entry point runs them after the main routine returns.
#pragma once

#include <cstdint>

using ExitFunction = void (*)();

constexpr uint32_t ExitSlots = 16;

// The slot used (0 to 15), or 16 when every slot is taken and nothing was stored.
uint32_t RegisterAtExit(ExitFunction function);

// Calls every filled slot once, slot 0 first.
void RunExitTable();

// The one function registered at start-up: under cardListLock it marks the
// process as shutting down, so that an update worker still running never
// touches them again, and returns the storage of the catalogue and of the
// card list to the heap.
void ExitCleanup();

// What slot holds, for tests; and every slot emptied again.
ExitFunction ExitTableSlot(uint32_t slot);
void ResetExitTable();
