// Conversion between UTF-16 and UTF-8 into bounded buffers, and UTF-8 cuts that
// never split a multi-byte sequence. Unconvertible input is skipped, a
// character that does not fit is dropped, and nothing fails or allocates.
#pragma once

#include "text/text_types.h"

// Both conversions append behind the output's text and write no terminating 0.
void Utf16ToUtf8(ByteBuffer& output, TextSlice input);
void Utf8ToUtf16(TextBuffer& output, ByteSlice input);

// For a text longer than limit bytes: the longest prefix of at most limit bytes
// that does not end inside a multi-byte sequence.
uint32_t Utf8SafePrefix(ByteSlice text, uint32_t limit);

void Assign(ByteBuffer& buffer, ByteSlice text);
void Append(ByteBuffer& buffer, ByteSlice text);
