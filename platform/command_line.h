// The command line as Windows keeps it: one string for the whole process,
// split by the C runtime's rules. Only mvupdate.exe's own entry point (no C
// runtime splits it there) and the tests that run mvupdate over the emulator
// need it; a POSIX program is handed its arguments already split.
#pragma once

#include <cstdint>

namespace platform {

const char16_t* GetCommandLineW();
// The command line split as the C runtime would split it: an array of
// `*count` zero-terminated arguments in one block, freed with LocalFree.
char16_t** CommandLineToArgvW(const char16_t* commandLine, int32_t* count);
void* LocalFree(void* memory);

}  // namespace platform
