// While the selected card has no built-in image, the button is enabled
// exactly while Alt is held, so that a firmware file can be chosen instead.
#pragma once

#include <cstdint>

// For WM_SYSKEYDOWN and WM_SYSKEYUP: Alt down enables the button if it is
// disabled, Alt up disables it if it is enabled; other keys, and Alt while
// the override is not allowed, change nothing.
void ApplyAltOverride(uint32_t message, uintptr_t key);
