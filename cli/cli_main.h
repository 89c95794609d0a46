// mvupdate's start: reads its command line and runs the command it names.
#pragma once

#include <cstdint>

// The whole program but the process's entry and end; gives the exit code.
uint32_t CliMain();

// For a command line already split: arguments[0] is the program.
uint32_t RunCommandLine(int32_t count, char16_t* const* arguments);
