// A card's name and mode in UTF-8, as every report of a card writes them.
#pragma once

#include "text/text_types.h"
#include "usb/card_info.h"

// "MorvA7 (200)".
void AppendCardName(ByteBuffer& line, const CardInfo& info);
// "Application", "Bootloader" or "Unknown".
void AppendMode(ByteBuffer& line, CardMode mode);
// The serial as a JSON value: its number, or null for a long-form answer,
// which carries none (its 0 would read as a serial).
void AppendSerialJson(ByteBuffer& line, const CardInfo& info);

// The unique id: a short-form answer's 24 hex digits; a long form's 24
// characters when each is printable ASCII other than a blank; otherwise
// "hex:" and the 48 hex digits of its 24 bytes, so that every id can be
// typed and none reads as another. What list shows, --card takes and the
// update history keeps.
void AppendUniqueId(ByteBuffer& line, const CardInfo& info);
