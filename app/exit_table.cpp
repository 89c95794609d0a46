/*
 * Keeps exit functions in a fixed array where null marks a free slot; filling from the lowest slot
 * and running upward gives the order.
 */
#include "app/exit_table.h"

namespace {
// Zero-initialised: every slot is empty at process start.
ExitFunction exitTable[ExitSlots];
}  // namespace

uint32_t RegisterAtExit(ExitFunction function) {
    for (uint32_t slot = 0; slot < ExitSlots; ++slot) {
        if (exitTable[slot] == nullptr) {
            exitTable[slot] = function;
            return slot;
        }
    }
    return ExitSlots;
}

void RunExitTable() {
    for (ExitFunction function : exitTable) {
        // The slot stays filled, so a second run would call the function again.
        if (function != nullptr) function();
    }
}

// A slot past the end reads as null, just like an empty one.
ExitFunction ExitTableSlot(uint32_t slot) { return slot < ExitSlots ? exitTable[slot] : nullptr; }

void ResetExitTable() {
    for (ExitFunction& function : exitTable) function = nullptr;
}
