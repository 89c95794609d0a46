/*
 * Turns Alt key messages into the enabled state of the update button, but only while the card
 * panel has set overrideAllowed.
 */
#include "app/alt_override.h"

#include "app/window_state.h"
#include "platform/controls.h"
#include "platform/window.h"

void ApplyAltOverride(uint32_t message, uintptr_t key) {
    if (message != platform::WM_SYSKEYDOWN && message != platform::WM_SYSKEYUP) return;
    if (key != static_cast<uintptr_t>(platform::VK_MENU) || overrideAllowed.load() == 0) return;
    bool down = message == platform::WM_SYSKEYDOWN;
    platform::Handle button = ControlTable[ControlRow::UpdateButton].window;
    // The message loop and the window procedure can both pass on one key message; comparing first
    // makes the repeat do nothing.
    if (down != platform::IsWindowEnabled(button)) platform::EnableWindow(button, down);
}
