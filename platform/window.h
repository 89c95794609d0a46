// Windows: classes, creation and destruction, and the window procedure that
// receives a window's messages. Each function mirrors its Win32 call one for
// one; the structures are laid out exactly as the platform's own.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace platform {

// WNDPROC: the window, the message, and its two parameters.
using WindowProcedure = intptr_t(MV_WINAPI*)(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform
