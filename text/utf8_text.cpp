#include "text/utf8_text.h"

#include "text/text_buffer.h"
#include "text/unicode.h"
#include "text/version_text.h"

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
    // FormatVersion writes UTF-16, so its text passes through a small local buffer before
    // conversion.
    FormatVersion(text, version);
    Utf16ToUtf8(line, SliceOf(text));
}

namespace {

constexpr char Hex[] = "0123456789abcdef";

void AppendUnitEscape(ByteBuffer& line, uint32_t unit) {
    uint8_t escaped[6] = {'\\',
                          'u',
                          static_cast<uint8_t>(Hex[(unit >> 12) & 15]),
                          static_cast<uint8_t>(Hex[(unit >> 8) & 15]),
                          static_cast<uint8_t>(Hex[(unit >> 4) & 15]),
                          static_cast<uint8_t>(Hex[unit & 15])};
    Append(line, ByteSlice{escaped, 6});
}

// A character below U+0080 as JSON wants it.
void AppendJsonAscii(ByteBuffer& line, uint8_t byte) {
    if (byte == '"' || byte == '\\') {
        uint8_t escaped[2] = {'\\', byte};
        Append(line, ByteSlice{escaped, 2});
    } else if (byte < 0x20) {
        AppendUnitEscape(line, byte);
    } else {
        Append(line, ByteSlice{&byte, 1});
    }
}

// The length of the whole, shortest-form UTF-8 character of more than one
// byte at `at`, or 0 when the bytes there begin none.
uint32_t Utf8CharacterAt(ByteSlice text, uint32_t at) {
    uint8_t lead = text.bytes[at];
    uint32_t size = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // Callers pass `at` below the length, so the subtraction cannot wrap; a character cut off by
    // the end counts as none.
    if (size == 0 || text.length - at < size) return 0;
    // The shift leaves just the lead byte's value bits: 0x1F for size 2, 0x0F for 3, 0x07 for 4.
    uint32_t code = lead & (0x7F >> size);
    for (uint32_t k = 1; k < size; ++k) {
        if ((text.bytes[at + k] & 0xC0) != 0x80) return 0;
        code = code << 6 | (text.bytes[at + k] & 0x3F);
    }
    // The bytes C0 80 decode to 0, below 0x80, so this longer spelling of U+0000 is refused.
    bool shortest = (size == 2 && code >= 0x80) || (size == 3 && code >= 0x800) || (size == 4 && code >= 0x10000);
    if (!shortest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return size;
}

}  // namespace

void AppendJsonString(ByteBuffer& line, ByteSlice text) {
    Append(line, ByteLiteral("\""));
    for (uint32_t i = 0; i < text.length;) {
        if (text.bytes[i] < 0x80) {
            AppendJsonAscii(line, text.bytes[i++]);
            continue;
        }
        uint32_t size = Utf8CharacterAt(text, i);
        if (size == 0) {
            AppendUnitEscape(line, 0xFFFD);
            ++i;
            continue;
        }
        Append(line, ByteSlice{text.bytes + i, size});
        i += size;
    }
    Append(line, ByteLiteral("\""));
}

void AppendJsonString(ByteBuffer& line, const char16_t* text) {
    Append(line, ByteLiteral("\""));
    for (uint32_t i = 0; text[i] != 0; ++i) {
        uint32_t unit = text[i];
        if (unit < 0x80) {
            // Units below 0x80 fit in a byte, so the cast loses nothing.
            AppendJsonAscii(line, static_cast<uint8_t>(unit));
        } else if (IsSurrogatePairAt(text, i)) {
            // Both halves go in one call, since Utf16ToUtf8 skips a half that arrives alone.
            Utf16ToUtf8(line, TextSlice{text + i, 2});
            ++i;
        } else if (IsSurrogate(unit)) {
            // Escaped here because the conversion would drop it; ReadJsonString gives the same
            // unit back.
            AppendUnitEscape(line, unit);
        } else {
            Utf16ToUtf8(line, TextSlice{text + i, 1});
        }
    }
    Append(line, ByteLiteral("\""));
}

void AppendTwoDigits(ByteBuffer& line, uint32_t value) {
    // Pads to two digits, 7 giving "07"; of a larger value only the last two digits are kept.
    uint8_t digits[2] = {static_cast<uint8_t>('0' + value / 10 % 10), static_cast<uint8_t>('0' + value % 10)};
    Append(line, ByteSlice{digits, 2});
}

void AppendUtcTime(ByteBuffer& line, const platform::SystemTime& time) {
    AppendNumber(line, time.year);
    AppendAscii(line, "-");
    AppendTwoDigits(line, time.month);
    AppendAscii(line, "-");
    AppendTwoDigits(line, time.day);
    AppendAscii(line, "T");
    AppendTwoDigits(line, time.hour);
    AppendAscii(line, ":");
    AppendTwoDigits(line, time.minute);
    AppendAscii(line, ":");
    AppendTwoDigits(line, time.second);
    AppendAscii(line, ".");
    // Hundreds first, then the rest padded, so 45 milliseconds reads "045" and not "45", which
    // would mean 450.
    AppendNumber(line, time.milliseconds / 100 % 10);
    AppendTwoDigits(line, time.milliseconds % 100);
    AppendAscii(line, "Z");
}
