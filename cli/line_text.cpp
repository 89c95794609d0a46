#include "cli/line_text.h"

#include "text/text_buffer.h"
#include "text/unicode.h"
#include "text/version_text.h"
#include "usb/card_model_name.h"

// A byte at a time: GCC would turn a loop that measures the text into a call
// of the C runtime's strlen, which this program does not have.
void AppendAscii(ByteBuffer& line, const char* text) {
    for (; *text != 0 && line.length < line.capacity; ++text) line.bytes[line.length++] = static_cast<uint8_t>(*text);
}

void AppendUtf16(ByteBuffer& line, const char16_t* text) { Utf16ToUtf8(line, SliceOf(text)); }

void AppendNumber(ByteBuffer& line, uint32_t value) { AppendUnsigned(line, value); }

void AppendVersion(ByteBuffer& line, uint16_t version) {
    char16_t storage[16];
    TextBuffer text = BufferOver(storage);
    FormatVersion(text, version);
    Utf16ToUtf8(line, SliceOf(text));
}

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

void PadTo(ByteBuffer& line, uint32_t column) {
    do {
        Append(line, ByteLiteral(" "));
    } while (line.length < column && line.length < line.capacity);
}

void AppendJsonString(ByteBuffer& line, ByteSlice text) {
    Append(line, ByteLiteral("\""));
    for (uint32_t i = 0; i < text.length; ++i) {
        uint8_t byte = text.bytes[i];
        if (byte == '"' || byte == '\\') {
            uint8_t escaped[2] = {'\\', byte};
            Append(line, ByteSlice{escaped, 2});
        } else if (byte < 0x20) {
            const char hex[] = "0123456789abcdef";
            uint8_t escaped[6] = {
                '\\', 'u', '0', '0', static_cast<uint8_t>(hex[byte >> 4]), static_cast<uint8_t>(hex[byte & 15])};
            Append(line, ByteSlice{escaped, 6});
        } else {
            Append(line, ByteSlice{&byte, 1});
        }
    }
    Append(line, ByteLiteral("\""));
}

void AppendJsonString(ByteBuffer& line, const char16_t* text) {
    uint8_t storage[LineCapacity];
    ByteBuffer utf8 = BufferOver(storage);
    Utf16ToUtf8(utf8, SliceOf(text));
    AppendJsonString(line, SliceOf(utf8));
}
