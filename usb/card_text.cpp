#include "usb/card_text.h"

#include "text/unicode.h"
#include "text/utf8_text.h"
#include "usb/card_model_name.h"

void AppendCardName(ByteBuffer& line, const CardInfo& info) {
    uint8_t storage[64];
    ByteBuffer name = BufferOver(storage);
    FormatCardName(info, name);
    Append(line, SliceOf(name));
}

void AppendMode(ByteBuffer& line, CardMode mode) {
    AppendAscii(line, mode == CardMode::Application  ? "Application"
                      : mode == CardMode::Bootloader ? "Bootloader"
                                                     : "Unknown");
}
