// Building UTF-16 text and decimal numbers in bounded buffers. Nothing here
// allocates or fails: what does not fit is cut, never leaving the first half
// of a surrogate pair at the end.
#pragma once

#include "text/text_types.h"

void Assign(TextBuffer& buffer, TextSlice text);
void Append(TextBuffer& buffer, TextSlice text);
void Push(TextBuffer& buffer, char16_t unit);
void AppendSigned(TextBuffer& buffer, int32_t value);
void AppendUnsigned(TextBuffer& buffer, uint32_t value);

// Writes a 0 behind the text without counting it. False when there is no room:
// such a text must not be handed to the platform.
bool Terminate(TextBuffer& buffer);

// Decimal digits as bytes; keeps the leading digits when the room is short.
void AppendUnsigned(ByteBuffer& buffer, uint32_t value);

// A count as a person types it: 1 to 10 digits and nothing else, of a value
// from 1 to 4294967295. Past that it is no count (it does not wrap round to
// a small one), and 0 is none.
bool ReadCount(const char16_t* text, uint32_t* count);
