// mvupdate.exe's own entry point: no C runtime runs before or after it, so
// the command line is split here, by the system's rules.
#include <cstddef>

#include "cli/cli_main.h"
#include "cli/console_output.h"
#include "platform/command_line.h"
#include "platform/window_program.h"

// Laid out by the linker as -1, the static initialisers, then 0.
extern "C" void (*__CTOR_LIST__[])();

namespace {

ExitCode Run() {
    int32_t count = 0;
    char16_t** arguments = platform::CommandLineToArgvW(platform::GetCommandLineW(), &count);
    if (arguments == nullptr) {
        OpenStreams();
        Write(Stream::ErrorStream, ByteLiteral("mvupdate: the command line cannot be read\n"));
        return ExitCode::ExitUsage;
    }
    ExitCode code = CliMain(count, arguments);
    platform::LocalFree(arguments);
    return code;
}

}  // namespace

extern "C" [[noreturn]] void ProgramEntry() {
    for (size_t i = 1; __CTOR_LIST__[i] != nullptr; ++i) __CTOR_LIST__[i]();
    platform::ExitProcess(static_cast<uint32_t>(Run()));
}
