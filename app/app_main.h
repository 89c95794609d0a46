// The main routine: the title, the common controls, the window class, the
// main window and the message loop.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "text/text_types.h"

// The exit code: the quit code once the window is closed (0), or 1 when
// start-up failed and its message was shown.
int32_t AppMain(platform::Handle instance, int32_t showCommand);

// "Can't Initialize '<what>'!", a blank line, "Application will Exit", under
// the window title with the error icon; always 1.
int32_t ShowInitFailure(TextSlice what);
