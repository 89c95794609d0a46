// mvupdate history: the updates this user's programs (the window and
// mvupdate) have recorded, newest first, as lines or one JSON document. No
// card need be plugged in.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/exit_codes.h"

ExitCode HistoryCommand(const Options& options);
