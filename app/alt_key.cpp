/*
 * Reads Alt as of the thread's last retrieved message; 0x0001 alone counts as up.
 */
#include "app/alt_key.h"

#include <cstdint>

#include "platform/controls.h"

bool AltHeld() { return (static_cast<uint16_t>(platform::GetKeyState(platform::VK_MENU)) & ~1u) != 0; }
