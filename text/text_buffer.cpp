/*
 * Copies UTF-16 text into fixed storage, and turns numbers into decimal digits and back. Assign
 * and Append take one path: CutLength settles how much fits, CopyAt moves it, and the length is
 * set last. Both AppendUnsigned overloads draw on DecimalDigits, and AppendSigned adds a sign in
 * front. The appending functions return nothing, so a cut goes unreported.
 */
#include "text/text_buffer.h"

#include "text/unicode.h"

namespace {

// How many units of the text fit into the room without ending on a high surrogate.
uint32_t CutLength(TextSlice text, uint32_t room) {
    if (text.length <= room) return text.length;
    // Must come before the next line, where room - 1 would wrap round to a huge index.
    if (room == 0) return 0;
    // With room 3 and a text of two letters and a surrogate pair, units[2] is the high half, so
    // only 2 units are taken.
    return IsHighSurrogate(text.units[room - 1]) ? room - 1 : room;
}

void CopyAt(TextBuffer& buffer, uint32_t position, TextSlice text, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) buffer.units[position + i] = text.units[i];
}

// The digits of a value, least significant first; gives how many (1 to 10).
uint32_t DecimalDigits(uint32_t value, uint8_t (&digits)[10]) {
    uint32_t count = 0;
    // The body runs once even for 0, which therefore gives the digit 0 and not an empty text.
    do {
        digits[count++] = static_cast<uint8_t>(value % 10);
        value /= 10;
    } while (value != 0);
    return count;
}

}  // namespace

TextSlice SliceOf(const char16_t* zeroTerminated) {
    uint32_t length = 0;
    if (zeroTerminated != nullptr) {
        while (zeroTerminated[length] != 0) ++length;
    }
    return TextSlice{zeroTerminated, length};
}

void Assign(TextBuffer& buffer, TextSlice text) {
    uint32_t count = CutLength(text, buffer.capacity);
    CopyAt(buffer, 0, text, count);
    buffer.length = count;
}

void Append(TextBuffer& buffer, TextSlice text) {
    uint32_t count = CutLength(text, buffer.capacity - buffer.length);
    CopyAt(buffer, buffer.length, text, count);
    buffer.length += count;
}

void Push(TextBuffer& buffer, char16_t unit) {
    if (buffer.length < buffer.capacity) buffer.units[buffer.length++] = unit;
}

void AppendUnsigned(TextBuffer& buffer, uint32_t value) {
    uint8_t digits[10];
    uint32_t count = DecimalDigits(value, digits);
    // Digits are taken from the back: 507 is stored as 7, 0, 5 and written 5, 0, 7; with room for
    // two, "50" remains.
    while (count > 0 && buffer.length < buffer.capacity) {
        buffer.units[buffer.length++] = static_cast<char16_t>(u'0' + digits[--count]);
    }
}

void AppendSigned(TextBuffer& buffer, int32_t value) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        Push(buffer, u'-');
        // Negated as unsigned because -2147483648 has no positive int32_t; here it becomes
        // 2147483648.
        magnitude = 0u - magnitude;
    }
    AppendUnsigned(buffer, magnitude);
}

bool Terminate(TextBuffer& buffer) {
    if (buffer.length >= buffer.capacity) return false;
    buffer.units[buffer.length] = 0;
    return true;
}

void AppendUnsigned(ByteBuffer& buffer, uint32_t value) {
    uint8_t digits[10];
    uint32_t count = DecimalDigits(value, digits);
    while (count > 0 && buffer.length < buffer.capacity) {
        buffer.bytes[buffer.length++] = static_cast<uint8_t>('0' + digits[--count]);
    }
}

bool ReadCount(const char16_t* text, uint32_t* count) {
    uint64_t value = 0;
    uint32_t length = 0;
    for (; text[length] != 0; ++length) {
        // Stopping at an eleventh digit keeps the total far inside 64 bits; leading zeros use up
        // the ten as well.
        if (length == 10 || text[length] < u'0' || text[length] > u'9') return false;
        value = value * 10 + static_cast<uint64_t>(text[length] - u'0');
    }
    if (length == 0 || value == 0 || value > 0xFFFFFFFFu) return false;
    *count = static_cast<uint32_t>(value);
    return true;
}
