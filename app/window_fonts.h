// The controls' fonts and the window's icons, made for the current DPI.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The font of every control without one of its own; the window owns it.
extern platform::Handle sharedFont;

// −(points × dpi) / 72, the product in 64 bits, truncated toward zero: a
// character height, so 10 points at 120 DPI is −16.
int32_t FontHeight(int32_t points, int32_t dpi);

// Builds the shared "Segoe UI" font and any row's own, hands each control its
// font before deleting the one it replaces, and sets the window's small and
// large icons.
void RefreshFontsAndIcons();
