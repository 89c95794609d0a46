/*
 * Writes a card's list label as UTF-8: the model name, then the serial number, so 1234 ends it
 * with " (1234)".
 */
#include "app/card_panel.h"
#include "text/text_buffer.h"
#include "text/unicode.h"
#include "usb/card_model_name.h"

void FormatCardName(const CardInfo& info, ByteBuffer& buffer) {
    Assign(buffer, CardModelName(info.cardType));
    Append(buffer, ByteLiteral(" ("));
    AppendUnsigned(buffer, info.serialNumber);
    Append(buffer, ByteLiteral(")"));
}
