// mvupdate's start: runs the command its arguments name. Each entry point
// gives the arguments as its system hands them over, in UTF-16.
#pragma once

#include <cstdint>

#include "cli/exit_codes.h"

// The whole program but the process's entry and end; gives the exit code.
// arguments[0] is the program.
ExitCode CliMain(int32_t count, char16_t* const* arguments);

// For a command line already split: arguments[0] is the program.
ExitCode RunCommandLine(int32_t count, char16_t* const* arguments);
