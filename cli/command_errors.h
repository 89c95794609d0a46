// mvupdate's errors: on stderr as "mvupdate: ...", the first one also kept
// for the JSON document of a command that ends before any card is chosen.
#pragma once

#include "text/text_types.h"

// Writes "mvupdate: TEXT" on stderr; keeps TEXT when it is the first.
void WriteFailure(const ByteBuffer& text);
// The message, then the quoted word in '' when there is one.
void WriteError(const char* message, const char16_t* quoted);

// The first error's text since ForgetFailures; empty when there was none.
// The main thread's alone: the cards' threads report through their runs.
ByteSlice FirstFailure();
// Forgets the first error (and gives its memory back).
void ForgetFailures();
