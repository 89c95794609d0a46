// The process's end over the real call, in a file of its own: a program that
// needs nothing else of the window's program calls (the console program)
// then imports nothing else of them.
#include "platform/window_program.h"

#include <windows.h>

namespace platform {

void ExitProcess(uint32_t exitCode) { ::ExitProcess(exitCode); }

}  // namespace platform
