// Building UTF-8 text in bounded buffers, as text_buffer.h builds UTF-16:
// plain pieces, versions, and JSON strings. Nothing here allocates or fails;
// what does not fit is cut.
#pragma once

#include <cstdint>

#include "platform/kernel.h"
#include "text/text_types.h"

void AppendAscii(ByteBuffer& line, const char* text);
void AppendUtf16(ByteBuffer& line, const char16_t* text);
void AppendNumber(ByteBuffer& line, uint32_t value);
// The last two decimal digits, "07" for 7.
void AppendTwoDigits(ByteBuffer& line, uint32_t value);
// "v1.2.1", or "Invalid" for 0 and 0xFFFF, as the window shows versions.
void AppendVersion(ByteBuffer& line, uint16_t version);

// A JSON string, quotes included: quote, backslash and every byte below 0x20
// escaped, anything else as UTF-8. From UTF-8, a byte that begins no whole
// character is written as U+FFFD; from UTF-16, a surrogate without its other
// half is written as its \u escape, so that the document stays valid and the
// path it names stays exactly the one the system gave.
void AppendJsonString(ByteBuffer& line, ByteSlice text);
void AppendJsonString(ByteBuffer& line, const char16_t* text);

// ISO 8601 in UTC to the millisecond: "2024-05-01T12:34:56.789Z". Times of
// one second from several programs still sort by their text.
void AppendUtcTime(ByteBuffer& line, const platform::SystemTime& time);
