// mvupdate list: the cards plugged in and the firmware built in for each.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/exit_codes.h"

ExitCode ListCommand(const Options& options);
