// The main window's procedure: a flat table of the messages it handles, each
// to a small handler; every other message goes to the default procedure.
#pragma once

#include <cstdint>

#include "platform/handles.h"

intptr_t MV_WINAPI MainWindowProc(platform::Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Puts the window's own state (DPI, shared font, optional-export caches) back
// to its values at process start, for tests that create many windows.
void ResetMainWindowState();
