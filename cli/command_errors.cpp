#include "cli/command_errors.h"

#include "cli/console_output.h"
#include "cli/line_text.h"
#include "text/unicode.h"

namespace {

uint8_t failureStorage[LineCapacity];
ByteBuffer failure{failureStorage, 0, LineCapacity};

}  // namespace

void WriteFailure(const ByteBuffer& text) {
    if (failure.length == 0) Assign(failure, SliceOf(text));
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "mvupdate: ");
    Append(line, SliceOf(text));
    WriteLine(Stream::ErrorStream, line);
}

void WriteError(const char* message, const char16_t* quoted) {
    uint8_t storage[LineCapacity];
    ByteBuffer text = BufferOver(storage);
    AppendAscii(text, message);
    if (quoted != nullptr) {
        AppendAscii(text, " '");
        AppendUtf16(text, quoted);
        AppendAscii(text, "'");
    }
    WriteFailure(text);
}

ByteSlice FirstFailure() { return SliceOf(failure); }

void ForgetFailures() { failure.length = 0; }
