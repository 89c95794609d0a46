/*
 * Converts a card's identity to text and back, strictly enough that text read here can be compared
 * with a card byte for byte. ReadUniqueId does the reading of ids for both IsUniqueIdOf and
 * ParseIdentityToken, so a unique id given alone and one inside a token follow the same rules. An
 * id is accepted either as 24 printable characters or as hex behind a prefix, and the hex form is
 * refused where the plain one would do.
 */
#include "cli/card_identity_text.h"

#include "text/text_buffer.h"
#include "text/unicode.h"
#include "text/version_text.h"

namespace {

constexpr uint32_t IdUnits = 24;
constexpr char HexPrefix[] = "hex:";
// Leaves out the terminator that sizeof counts, giving 4.
constexpr uint32_t HexPrefixLength = sizeof HexPrefix - 1;

// Space is left out as well as control characters and DEL, so an id written as is has no blanks in
// it.
bool Printable(uint8_t byte) { return byte > 0x20 && byte < 0x7F; }

int32_t HexValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;  // lower case is not what AppendUniqueId writes
}

uint32_t LengthOf(const char16_t* text) {
    uint32_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// A decimal number of at most `limit`, every unit a digit; false for an
// empty text, a sign, a blank or a value past the limit (no wrap-around).
bool ReadDecimal(const char16_t* text, uint32_t length, uint64_t limit, uint64_t& value) {
    // Ten digits at most keep the sum far below the 64-bit range, so the limit can be tested once
    // at the end.
    if (length == 0 || length > 10) return false;
    value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
    }
    return value <= limit;
}

// The unique id's 24 characters from its written form: as is, or from hex.
bool ReadUniqueId(const char16_t* text, uint32_t length, uint8_t (&id)[25]) {
    uint32_t prefix = 0;
    while (prefix < HexPrefixLength && prefix < length && text[prefix] == static_cast<char16_t>(HexPrefix[prefix])) {
        ++prefix;
    }
    // Both prefix and length (4 + 48 = 52) must fit. A 24-character id that merely begins with
    // "hex:" is therefore read as is.
    if (prefix == HexPrefixLength && length == HexPrefixLength + 2 * IdUnits) {
        for (uint32_t i = 0; i < IdUnits; ++i) {
            int32_t high = HexValue(text[HexPrefixLength + 2 * i]);
            int32_t low = HexValue(text[HexPrefixLength + 2 * i + 1]);
            if (high < 0 || low < 0) return false;
            // "4D" gives 4 and 13, and so the byte 0x4D.
            id[i] = static_cast<uint8_t>(high << 4 | low);
        }
        // An id that would be written as is has only that form.
        bool printable = true;
        for (uint32_t i = 0; i < IdUnits; ++i) printable = printable && Printable(id[i]);
        if (printable) return false;
    } else {
        if (length != IdUnits) return false;
        for (uint32_t i = 0; i < IdUnits; ++i) {
            // The range is tested before narrowing: 0x0141 would otherwise be cut down to 0x41 and
            // pass as "A".
            if (text[i] > 0x7F || !Printable(static_cast<uint8_t>(text[i]))) return false;
            id[i] = static_cast<uint8_t>(text[i]);
        }
    }
    id[IdUnits] = 0;
    return true;
}

}  // namespace

bool IsUniqueIdOf(const char16_t* text, const CardInfo& info) {
    uint8_t id[25];
    if (!ReadUniqueId(text, LengthOf(text), id)) return false;
    for (uint32_t i = 0; i < IdUnits; ++i) {
        if (id[i] != info.uniqueId[i]) return false;
    }
    return true;
}

void AppendIdentityToken(ByteBuffer& line, const CardInfo& info) {
    AppendUnsigned(line, info.cardType);
    Append(line, ByteLiteral(":"));
    if (info.longForm == 0) AppendUnsigned(line, info.serialNumber);
    Append(line, ByteLiteral(":"));
    AppendUniqueId(line, info);
}

bool ParseIdentityToken(const char16_t* text, CardInfo& info) {
    uint32_t length = LengthOf(text);
    uint32_t first = 0;
    while (first < length && text[first] != u':') ++first;
    // Without a first colon this starts past the end and the loop does not run. Only two colons
    // are looked for, so later ones belong to the id, where they are printable characters. In
    // "1:417:0011223344556677889900AA" first is 1, second is 5 and the serial length is 3.
    uint32_t second = first + 1;
    while (second < length && text[second] != u':') ++second;
    if (first >= length || second >= length) return false;

    uint64_t type = 0;
    if (!ReadDecimal(text, first, 0xFF, type)) return false;
    uint32_t serialLength = second - first - 1;
    uint64_t serial = 0;
    if (serialLength != 0 && !ReadDecimal(text + first + 1, serialLength, 0xFFFFFFFFu, serial)) return false;
    // Filled apart from info, so a failure further down leaves the caller's value alone.
    CardInfo read{};
    if (!ReadUniqueId(text + second + 1, length - second - 1, read.uniqueId)) return false;
    // A short form's id is always its 24 hex digits.
    if (serialLength != 0) {
        for (uint32_t i = 0; i < IdUnits; ++i) {
            if (HexValue(read.uniqueId[i]) < 0) return false;
        }
    }
    read.cardType = static_cast<CardType>(type);
    read.serialNumber = static_cast<uint32_t>(serial);
    // An empty serial field marks the long form; the serial's value plays no part.
    read.longForm = serialLength == 0 ? 1 : 0;
    info = read;
    return true;
}
