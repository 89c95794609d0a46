// The main window's controls for tests that run the card panel or the update
// without the main window: made from the control table under a top-level
// window of their own, their handles stored in the table.
#pragma once

#include "app/window_state.h"
#include "emulator/windows.h"

inline void MakeControlWindows() {
    mainWindow = emulator::MakeWindow(u"FwUpdaterMain", u"", nullptr, 0x10000000u /* WS_VISIBLE */);
    for (ControlSpec& row : ControlTable) {
        row.window = emulator::MakeWindow(row.className, row.text != nullptr ? row.text : u"", mainWindow,
                                          row.style | 0x40000000u /* WS_CHILD */);
    }
}
