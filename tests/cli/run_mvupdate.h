// mvupdate over the emulator from one Windows command line, split as
// mvupdate.exe's own entry point splits it (the emulator's GetCommandLineW and
// CommandLineToArgvW), so that tests and benchmarks type the line a user would.
#pragma once

#include <string>

#include "cli/cli_main.h"
#include "emulator/console/console.h"
#include "platform/command_line.h"

inline ExitCode RunMvupdate(const std::u16string& commandLine) {
    emulator::SetCommandLine(commandLine);
    int32_t count = 0;
    char16_t** arguments = platform::CommandLineToArgvW(platform::GetCommandLineW(), &count);
    if (arguments == nullptr) return ExitCode::ExitUsage;
    ExitCode code = CliMain(count, arguments);
    platform::LocalFree(arguments);
    return code;
}
