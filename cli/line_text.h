// Building mvupdate's lines: UTF-8 in bounded buffers, as text/ builds
// UTF-16, with the few pieces every line is made of.
#pragma once

#include <cstdint>

#include "text/text_types.h"
#include "usb/card_info.h"

// Room for any line: a JSON object with a device path of 259 units, each
// escaped, fits.
constexpr uint32_t LineCapacity = 4096;

void AppendAscii(ByteBuffer& line, const char* text);
void AppendUtf16(ByteBuffer& line, const char16_t* text);
void AppendNumber(ByteBuffer& line, uint32_t value);
// "v1.2.1", or "Invalid" for 0 and 0xFFFF, as the window shows versions.
void AppendVersion(ByteBuffer& line, uint16_t version);
// "MorvA7 (200)".
void AppendCardName(ByteBuffer& line, const CardInfo& info);
// "Application", "Bootloader" or "Unknown".
void AppendMode(ByteBuffer& line, CardMode mode);
// Pads with blanks up to `column` bytes (names and words here are ASCII).
void PadTo(ByteBuffer& line, uint32_t column);

// A JSON string, quotes included: quote, backslash and control characters
// escaped; anything else (UTF-8 included) as it is.
void AppendJsonString(ByteBuffer& line, ByteSlice text);
void AppendJsonString(ByteBuffer& line, const char16_t* text);
