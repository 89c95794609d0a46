// mvupdate update: the chosen cards, each updated on a thread of its own,
// shown as it goes and summed up at the end.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/exit_codes.h"

ExitCode UpdateCommand(const Options& options);
