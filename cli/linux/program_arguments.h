// The arguments the kernel hands main(), in UTF-16 as the rest of mvupdate
// reads them.
#pragma once

#include <cstdint>

// Converts `count` arguments into fixed storage; false when they do not fit
// (more than a Windows command line holds). `*converted` then points at
// `count` zero-terminated arguments. Called once, from the one thread.
bool ConvertArguments(int count, char* const* arguments, char16_t* const** converted);
