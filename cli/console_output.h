// Where mvupdate writes: standard output and standard error, each a console
// or redirected to a file or a pipe. Text is UTF-8 throughout; a console
// gets it as UTF-16, so names show right whatever its code page.
#pragma once

#include <cstdint>

#include "cli/line_text.h"
#include "text/text_types.h"

enum class Stream : uint8_t { OutputStream = 0, ErrorStream = 1 };

// Finds the two handles and whether each is a console. Call once, first.
void OpenStreams();
bool IsConsole(Stream stream);

// One whole write, under a lock: lines from the cards' threads and from the
// interrupt handler never interleave.
void Write(Stream stream, ByteSlice text);
// The text and a line break.
void WriteLine(Stream stream, const ByteBuffer& line);

// A text of any length (see BuildWholeText), built by `build` and written
// whole, in one write.
template <typename Build>
void WriteWhole(Stream stream, Build build) {
    ByteBuffer text = BuildWholeText(build);
    Write(stream, SliceOf(text));
    ReleaseWholeText(text);
}

// The program's last words, from the thread that ends the process next:
// `error`, then `output`, written under the output lock, which is never
// given back, so that no other thread's line can follow them.
void WriteLastWords(ByteSlice error, ByteSlice output);

// Rows of the console kept up to date in place, one per card, below what was
// written before them.
struct ConsoleRows {
    int16_t top;
    int16_t width;
    uint32_t count;
};

// Writes `count` empty rows on standard output and remembers where they
// are. False, writing nothing, when it is no console, when the rows and the
// cursor's row below them do not fit the console's window, or when the
// console cannot say where its cursor is: the caller then writes plain
// lines instead.
bool ReserveRows(uint32_t count, ConsoleRows* rows);

// Replaces row `row` by the text (cut to the console's width) and puts the
// cursor back where it was (at least below the rows), where the next plain
// write goes.
void RewriteRow(const ConsoleRows& rows, uint32_t row, ByteSlice text);
