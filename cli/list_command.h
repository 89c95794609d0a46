// mvupdate list: the cards plugged in and the firmware built in for each.
#pragma once

#include <cstdint>

#include "cli/arguments.h"

uint32_t ListCommand(const Options& options);
