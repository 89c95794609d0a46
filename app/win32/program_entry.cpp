// The process's own entry point: no C runtime runs before or after it.
#include <cstddef>

#include "app/app_main.h"
#include "app/exit_table.h"
#include "platform/window.h"
#include "platform/window_program.h"

// Laid out by the linker as -1, the static initialisers, then 0.
extern "C" void (*__CTOR_LIST__[])();

// The program's one static initialiser, so ExitCleanup takes slot 0. It lives
// here, in the exe's own object, because the linker takes an object out of a
// static library only for a symbol something already asks for: nothing asks
// the clean-up's object for anything, so an initialiser there would never be
// linked. tests/windows/startup checks the exe's list.
[[maybe_unused]] static const uint32_t exitCleanupSlot = RegisterAtExit(ExitCleanup);

extern "C" [[noreturn]] void ProgramEntry() {
    for (size_t i = 1; __CTOR_LIST__[i] != nullptr; ++i) __CTOR_LIST__[i]();
    int32_t exitCode = AppMain(platform::GetModuleHandleW(nullptr), platform::SW_SHOWDEFAULT);
    RunExitTable();
    platform::ExitProcess(static_cast<uint32_t>(exitCode));
}
