/*
 * Appends a card's name, mode, serial and unique id to a line of text, leaving what the line
 * already holds in place.
 */
#include "usb/card_text.h"

#include "text/unicode.h"
#include "text/utf8_text.h"
#include "usb/card_model_name.h"

void AppendCardName(ByteBuffer& line, const CardInfo& info) {
    // FormatCardName starts its buffer afresh, so it gets one of its own. The longest model name
    // has 20 characters; with " (", a ten-digit serial and ")" that makes 33 of the 64 bytes.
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

void AppendSerialJson(ByteBuffer& line, const CardInfo& info) {
    if (info.longForm == 0) {
        AppendNumber(line, info.serialNumber);
    } else {
        AppendAscii(line, "null");
    }
}

namespace {

constexpr uint32_t IdUnits = 24;

bool Printable(uint8_t byte) { return byte > 0x20 && byte < 0x7F; }

}  // namespace

void AppendUniqueId(ByteBuffer& line, const CardInfo& info) {
    bool asIs = true;
    // A single unprintable byte sends the whole id to the hex form, so the two forms never mix.
    for (uint32_t i = 0; i < IdUnits; ++i) asIs = asIs && Printable(info.uniqueId[i]);
    if (asIs) {
        Append(line, ByteSlice{info.uniqueId, IdUnits});
        return;
    }
    constexpr char Hex[] = "0123456789ABCDEF";
    AppendAscii(line, "hex:");
    for (uint32_t i = 0; i < IdUnits; ++i) {
        // High half first: 0x4F becomes "4F".
        uint8_t digits[2] = {static_cast<uint8_t>(Hex[info.uniqueId[i] >> 4]),
                             static_cast<uint8_t>(Hex[info.uniqueId[i] & 0x0F])};
        Append(line, ByteSlice{digits, 2});
    }
}
