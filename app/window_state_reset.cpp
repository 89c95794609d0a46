// Apart from the table itself, so that the exe, which never resets, does not
// carry a second copy of the rows.
#include "app/control_table_rows.h"
#include "app/window_state.h"

void ResetWindowState() {
    controlRows = control_table_rows::Initial;
    mainWindow = nullptr;
    updateBusy.store(0);
    overrideAllowed.store(0);
    CardToReselect forgotten;
    TakeCardToReselect(forgotten);
    shuttingDown.store(0);
}
