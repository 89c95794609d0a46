// update --json: one document on stdout, for scripts (its shape is in the
// README).
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/card_run.h"
#include "cli/exit_codes.h"

// Every chosen card, how its update ended, and the exit code.
void WriteUpdateJson(const CardRun* runs, uint32_t count, const Options& options, ExitCode exitCode);

// For a command that ended before any card was chosen, so that a script
// reading stdout always has a document to parse: no cards, the exit code and
// the first error.
void WriteFailureJson(ExitCode exitCode);
