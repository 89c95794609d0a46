// The main window's controls for tests that run the card panel or the update
// without the main window: made from the control table under a top-level
// window of their own, their handles stored in the table.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "app/window_state.h"
#include "emulator/windows/emulated_windows.h"

inline void MakeControlWindow(ControlSpec& row) {
    row.window = emulator::MakeWindow(row.className, row.text != nullptr ? row.text : u"", mainWindow,
                                      row.style | 0x40000000u /* WS_CHILD */);
}

inline void MakeControlWindows() {
    mainWindow = emulator::MakeWindow(u"FwUpdaterMain", u"", nullptr, 0x10000000u /* WS_VISIBLE */);
    for (ControlSpec& row : ControlTable) MakeControlWindow(row);
}

// Only the rows named, for the fuzz targets that run one command many
// thousand times: the other rows keep no window.
inline void MakeControlWindows(std::initializer_list<ControlRow> rows) {
    mainWindow = emulator::MakeWindow(u"FwUpdaterMain", u"", nullptr, 0x10000000u /* WS_VISIBLE */);
    for (ControlRow row : rows) MakeControlWindow(ControlTable[row]);
}
