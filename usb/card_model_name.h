// The model names of the card family, by card type, as plain ASCII.
#pragma once

#include "text/text_types.h"
#include "usb/card_info.h"

// "Morvane ???" for any type that names no model.
ByteSlice CardModelName(CardType type);

// "<model name> (<serial number>)", as UTF-8: how a card is named to the user.
void FormatCardName(const CardInfo& info, ByteBuffer& buffer);
