/*
 * Writes either the JSON document alone or one summary line per run, so a script reading the JSON
 * meets no other text in it.
 */
#include "cli/update_end.h"

#include "cli/card_lines.h"
#include "cli/line_text.h"
#include "cli/update_json.h"

void AppendUpdateEnd(ByteBuffer& text, const UpdateEnd& end, ExitCode exitCode) {
    if (end.options->json) {
        AppendUpdateJson(text, end.runs, end.count, *end.options, exitCode);
        return;
    }
    if (!end.live) AppendAscii(text, "\n");
    for (uint32_t i = 0; i < end.count; ++i) {
        AppendSummaryLine(text, end.runs[i], *end.options);
        AppendAscii(text, "\n");
    }
}
