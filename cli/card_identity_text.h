// A card's identity written for a person to read and to paste back: the
// unique id that `list` shows and --card takes, and the whole identity that a
// resume command carries (--expect), so that the command updates only the
// card it was printed for.
#pragma once

#include <cstdint>

#include "text/text_types.h"
#include "usb/card_info.h"
#include "usb/card_text.h"

// True when `text` is the unique id of `info` exactly as AppendUniqueId
// (usb/card_text.h) writes it.
bool IsUniqueIdOf(const char16_t* text, const CardInfo& info);

// "TYPE:SERIAL:ID", the card type and serial in decimal and the unique id as
// above: "1:417:0011223344556677889900AA". An answer without a serial (the
// long form) leaves the serial empty: "4::MMMMMMMMMMMMMMMMMMMMMMMM".
void AppendIdentityToken(ByteBuffer& line, const CardInfo& info);

// Reads a token written by AppendIdentityToken into the identity fields of
// `info` (cardType, serialNumber, longForm, uniqueId), the rest zero, for
// SameCard to compare with what a card answers. False, with `info`
// untouched, for anything else.
bool ParseIdentityToken(const char16_t* text, CardInfo& info);
