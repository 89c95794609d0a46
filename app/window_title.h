// The main window's caption, from the program's own version resource:
// its ProductName, " v", and the first three numbers of its product version.
#pragma once

#include "platform/handles.h"
#include "text/text_types.h"

// Over a static array of 64 units; filled once at start-up and terminated,
// then the caption of the window and of every start-up failure message.
extern TextBuffer WindowTitle;

// Each step that fails ends it, and the title keeps what it has by then.
void BuildWindowTitle(TextBuffer& title, platform::Handle instance);

// Terminates the title, cutting its last character when all 64 units are
// taken, so that the platform never gets an unterminated caption.
void TerminateWindowTitle(TextBuffer& title);
