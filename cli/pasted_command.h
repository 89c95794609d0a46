// The values of a command mvupdate prints for a person to paste back (a
// resume command), quoted for the shells of the platform it runs on. One
// definition a platform, chosen by the build (cli/CMakeLists.txt): POSIX
// single quotes on Linux (cli/linux/), CommandLineToArgvW's double quotes
// on Windows (cli/win32/), which the emulator is as well.
#pragma once

#include "text/text_types.h"

// True when AppendPastedValue's form of `value`, pasted, gives the program
// exactly `value`. Where that cannot be promised, the caller shows the
// arguments one a line instead of a command line.
bool PastesWhole(const char16_t* value);

// The value, quoted so that the shell gives it back as one argument.
void AppendPastedValue(ByteBuffer& line, const char16_t* value);
