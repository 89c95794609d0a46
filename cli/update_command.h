// mvupdate update: the chosen cards, each updated on a thread of its own,
// shown as it goes and summed up at the end.
#pragma once

#include <cstdint>

#include "cli/arguments.h"

uint32_t UpdateCommand(const Options& options);
