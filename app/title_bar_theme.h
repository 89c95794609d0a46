// The title bar follows the system's app colour mode, dark or light.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "text/text_types.h"

// Asks uxtheme.dll's export 132 (when there is one) and sets the window's
// dark-mode attribute to the low byte of its answer, else to 0.
void ApplyTitleBarTheme(platform::Handle window);

// Same length and the same UTF-16 units: case matters, nothing is normalised.
bool SameText(TextSlice a, TextSlice b);

// WM_SETTINGCHANGE for the colour set: wParam 0 and the text "ImmersiveColorSet".
bool IsColourSetChange(uintptr_t wParam, intptr_t lParam);
