/*
 * Sets the flag and frees both stores in one hold of the lock, so a thread testing the flag under
 * it finds them intact or stays away.
 */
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
