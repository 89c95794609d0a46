#include "text/unicode.h"

namespace {

// A byte that can begin a character: ASCII or a 2-, 3- or 4-byte lead.
constexpr bool IsStartByte(uint8_t byte) {
    return byte <= 0x7F || (byte & 0xE0) == 0xC0 || (byte & 0xF0) == 0xE0 || (byte & 0xF8) == 0xF0;
}

void WriteUtf8(ByteBuffer& output, uint32_t codePoint) {
    uint32_t size = codePoint <= 0x7F ? 1 : codePoint <= 0x7FF ? 2 : codePoint <= 0xFFFF ? 3 : 4;
    if (size > output.capacity - output.length) return;  // dropped; shorter ones may follow
    uint8_t* out = output.bytes + output.length;
    switch (size) {
        case 1:
            out[0] = static_cast<uint8_t>(codePoint);
            break;
        case 2:
            out[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
            out[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
            break;
        case 3:
            out[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
            out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
            out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
            break;
        default:
            out[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
            out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
            out[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
            out[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
            break;
    }
    output.length += size;
}

void CopyBytes(ByteBuffer& buffer, uint32_t position, ByteSlice text, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) buffer.bytes[position + i] = text.bytes[i];
}

}  // namespace

void Utf16ToUtf8(ByteBuffer& output, TextSlice input) {
    uint32_t i = 0;
    while (i < input.length && output.length < output.capacity) {
        uint32_t unit = input.units[i];
        if (IsHighSurrogate(unit) && i + 1 < input.length && IsLowSurrogate(input.units[i + 1])) {
            uint32_t low = input.units[i + 1];
            WriteUtf8(output, 0x10000 + ((unit & 0x3FF) << 10) + (low & 0x3FF));
            i += 2;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            i += 1;  // unpaired: skipped
        } else {
            WriteUtf8(output, unit);
            i += 1;
        }
    }
}

void Utf8ToUtf16(TextBuffer& output, ByteSlice input) {
    uint32_t i = 0;
    while (i < input.length && output.length < output.capacity) {
        uint8_t lead = input.bytes[i];
        uint32_t follow;
        uint32_t codePoint;
        if (lead <= 0x7F) {
            follow = 0;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            follow = 1;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            follow = 3;
            codePoint = lead & 0x07;
        } else {
            i += 1;  // cannot begin a character
            continue;
        }
        if (input.length - i - 1 < follow) {
            i += 1;  // cut off by the end; the bytes after it are taken as new leads
            continue;
        }
        // The following bytes' high bits are not examined: overlong forms and
        // encoded surrogates decode to whatever their bits give.
        for (uint32_t k = 1; k <= follow; ++k) codePoint = (codePoint << 6) | (input.bytes[i + k] & 0x3F);
        if (codePoint > 0x10FFFF) {
            i += 1;
            continue;
        }
        i += follow + 1;
        if (codePoint < 0x10000) {
            output.units[output.length++] = static_cast<char16_t>(codePoint);
        } else if (output.capacity - output.length >= 2) {
            uint32_t offset = codePoint - 0x10000;
            output.units[output.length++] = static_cast<char16_t>(0xD800 | (offset >> 10));
            output.units[output.length++] = static_cast<char16_t>(0xDC00 | (offset & 0x3FF));
        }
        // else: a pair that does not fit is dropped and conversion goes on
    }
}

uint32_t Utf8SafePrefix(ByteSlice text, uint32_t limit) {
    // Only called for a text longer than limit: the byte at limit exists.
    for (uint32_t j = limit; j >= 1; --j) {
        if (IsStartByte(text.bytes[j])) return j;
    }
    return 0;
}

void Assign(ByteBuffer& buffer, ByteSlice text) {
    uint32_t count = text.length <= buffer.capacity ? text.length : Utf8SafePrefix(text, buffer.capacity);
    CopyBytes(buffer, 0, text, count);
    buffer.length = count;
}

void Append(ByteBuffer& buffer, ByteSlice text) {
    uint32_t room = buffer.capacity - buffer.length;
    uint32_t count = text.length <= room ? text.length : Utf8SafePrefix(text, room);
    CopyBytes(buffer, buffer.length, text, count);
    buffer.length += count;
}
