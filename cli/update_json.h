// update --json: one document on stdout, for scripts (its shape is in the
// README). Each is built whole (BuildWholeText) and written in one write.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/card_run.h"
#include "cli/exit_codes.h"
#include "text/text_types.h"

// Every chosen card, how its update ended (or how far it came, when the
// update was stopped at once), and the exit code.
void AppendUpdateJson(ByteBuffer& document, const CardRun* runs, uint32_t count, const Options& options,
                      ExitCode exitCode);

// For a command that ended before any card was begun, so that a script
// reading stdout always has a document to parse: no cards, the exit code and
// the error (null when none was written).
void AppendFailureJson(ByteBuffer& document, ExitCode exitCode, ByteSlice error);
