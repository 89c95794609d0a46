// The process's own entry point: no C runtime runs before or after it.
#include <cstddef>

#include "app/app_main.h"
#include "app/exit_table.h"
#include "platform/window.h"
#include "platform/window_program.h"

// Laid out by the linker as -1, the static initialisers, then 0.
extern "C" void (*__CTOR_LIST__[])();

extern "C" [[noreturn]] void ProgramEntry() {
    for (size_t i = 1; __CTOR_LIST__[i] != nullptr; ++i) __CTOR_LIST__[i]();
    int32_t exitCode = AppMain(platform::GetModuleHandleW(nullptr), platform::SW_SHOWDEFAULT);
    RunExitTable();
    platform::ExitProcess(static_cast<uint32_t>(exitCode));
}
