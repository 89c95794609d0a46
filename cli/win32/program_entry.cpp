// mvupdate.exe's own entry point: no C runtime runs before or after it.
#include <cstddef>

#include "cli/cli_main.h"
#include "platform/window_program.h"

// Laid out by the linker as -1, the static initialisers, then 0.
extern "C" void (*__CTOR_LIST__[])();

extern "C" [[noreturn]] void ProgramEntry() {
    for (size_t i = 1; __CTOR_LIST__[i] != nullptr; ++i) __CTOR_LIST__[i]();
    platform::ExitProcess(static_cast<uint32_t>(CliMain()));
}
