// mvupdate's start: reads its command line and runs the command it names.
#pragma once

#include <cstdint>

#include "cli/exit_codes.h"

// The whole program but the process's entry and end; gives the exit code.
ExitCode CliMain();

// For a command line already split: arguments[0] is the program.
ExitCode RunCommandLine(int32_t count, char16_t* const* arguments);
