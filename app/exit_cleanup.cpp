#include "app/card_panel.h"
#include "app/exit_table.h"
#include "app/window_state.h"
#include "firmware/catalogue.h"
#include "platform/kernel.h"

void ExitCleanup() {
    platform::AcquireSRWLockExclusive(&cardListLock);
    shuttingDown.store(1);
    ReleaseCatalogue();
    ReleaseCardList(cardList);
    platform::ReleaseSRWLockExclusive(&cardListLock);
}

// The program's one static initialiser: the entry point runs it before the
// main routine, so ExitCleanup takes slot 0.
[[maybe_unused]] static const uint32_t exitCleanupSlot = RegisterAtExit(ExitCleanup);
