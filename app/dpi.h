// The DPI the main window lays itself out for, and the one scaling rule that
// turns the table's 96-DPI geometry into pixels.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// Horizontal and vertical DPI: 96 until the window is created, then the
// monitor's, then whatever WM_DPICHANGED says.
extern int32_t dpiX;
extern int32_t dpiY;

// value × dpi / 96, the product in 64 bits, truncated toward zero (never
// rounded); the low 32 bits of the quotient.
int32_t ScaleToDpi(int32_t value, int32_t dpi);

// The effective DPI of the window's monitor, or the screen's when the
// monitor cannot tell.
void DetectDpi(platform::Handle window);
