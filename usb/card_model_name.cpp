/*
 * Maps a card's type number to its model name and joins that name with the serial number for
 * display.
 */
#include "usb/card_model_name.h"

#include "text/text_buffer.h"
#include "text/unicode.h"

ByteSlice CardModelName(CardType type) {
    switch (type) {
        case 1: return ByteLiteral("MorvA7");
        case 2: return ByteLiteral("Morvane T2 / T4 / T6");
        case 3: return ByteLiteral("MorvQN Board");
        case 4: return ByteLiteral("MorvB9");
        case 5: return ByteLiteral("Morv44X");
        case 6: return ByteLiteral("MorvH");
        case 7: return ByteLiteral("MorvPPP");
        case 8: return ByteLiteral("MorvQN Card");
        case 9: return ByteLiteral("MorvA7 Mk3");
        case 10: return ByteLiteral("MorvTX");
        // The type is a byte taken from the card's answer, so values such as 0 or 11 can reach
        // this.
        default: return ByteLiteral("Morvane ???");
    }
}

void FormatCardName(const CardInfo& info, ByteBuffer& buffer) {
    // Type 5 with serial 12 becomes "Morv44X (12)".
    Assign(buffer, CardModelName(info.cardType));
    Append(buffer, ByteLiteral(" ("));
    AppendUnsigned(buffer, info.serialNumber);
    Append(buffer, ByteLiteral(")"));
}
