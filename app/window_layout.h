// Where the main window and its controls go at the current DPI.
#pragma once

#include "platform/handles.h"
#include "platform/window.h"

// The window size that holds a client area of 380 × 176 at 96 DPI, scaled,
// for the window's styles and menu as they are now.
platform::Point WindowSizeForClient(platform::Handle window);

// Sizes the window to WindowSizeForClient, keeping its position.
void SizeWindowForDpi(platform::Handle window);

// Every created control to its scaled rectangle in one deferred batch, shown
// unless its row is Hidden.
void LayoutControls();
