// A card's name and mode in UTF-8, as every report of a card writes them.
#pragma once

#include "text/text_types.h"
#include "usb/card_info.h"

// "MorvA7 (200)".
void AppendCardName(ByteBuffer& line, const CardInfo& info);
// "Application", "Bootloader" or "Unknown".
void AppendMode(ByteBuffer& line, CardMode mode);
