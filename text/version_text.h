// Texts of firmware versions (major bits 8-15, minor 4-7, patch 0-3) and the
// hexadecimal digit table.
#pragma once

#include "text/text_types.h"

// "0123456789ABCDEF" as UTF-16 units.
extern const char16_t HexDigits[16];

// Replaces the text by "v<major>.<minor>.<patch>", or "Invalid" for 0 and 0xFFFF.
void FormatVersion(TextBuffer& buffer, uint16_t version);
