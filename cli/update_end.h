// How an update's output ends, whether its cards ran to their end or it was
// stopped at once: the summary, one line per card, or the JSON document.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/card_run.h"
#include "cli/exit_codes.h"
#include "text/text_types.h"

struct UpdateEnd {
    const CardRun* runs;
    uint32_t count;
    const Options* options;
    uint8_t live;  // the cards' rows stood on a console: no blank line after plain stage lines
};

// The whole end, for BuildWholeText.
void AppendUpdateEnd(ByteBuffer& text, const UpdateEnd& end, ExitCode exitCode);
