/*
 * Reports errors on stderr and keeps the first one's bare text, without prefix or line break, in a
 * heap buffer. WriteError goes through WriteFailure, so errors from either count.
 */
#include "cli/command_errors.h"

#include "cli/console_output.h"
#include "cli/line_text.h"
#include "text/unicode.h"

namespace {

// From the heap: the word it quotes may be a file name of any length.
ByteBuffer failure{nullptr, 0, 0};

}  // namespace

void WriteFailure(const ByteBuffer& text) {
    // Length zero marks the slot as free. An empty text leaves it so, which is why any old buffer
    // is released before another is taken.
    if (failure.length == 0) {
        ReleaseWholeText(failure);
        failure = TakeTextBuffer(text.length + 1);
        Assign(failure, SliceOf(text));
    }
    WriteWhole(Stream::ErrorStream, [&](ByteBuffer& line) {
        AppendAscii(line, "mvupdate: ");
        Append(line, SliceOf(text));
        AppendAscii(line, "\n");
    });
}

void WriteError(const char* message, const char16_t* quoted) {
    ByteBuffer text = BuildWholeText([&](ByteBuffer& line) {
        AppendAscii(line, message);
        if (quoted != nullptr) {
            AppendAscii(line, " '");
            AppendShownText(line, quoted);
            AppendAscii(line, "'");
        }
    });
    WriteFailure(text);
    ReleaseWholeText(text);
}

// The slice points into the kept buffer, so it must not be used after ForgetFailures.
ByteSlice FirstFailure() { return SliceOf(failure); }

void ForgetFailures() { ReleaseWholeText(failure); }
