#include "text/json_reader.h"

#include "text/text_buffer.h"

namespace {

// A position in a text that is always within it: every step asks how much
// is left first, so no index is formed past the end.
struct Cursor {
    const uint8_t* bytes;
    uint32_t length;
    uint32_t at;

    bool AtEnd() const { return at == length; }
    uint8_t Peek() const { return bytes[at]; }
    bool Take(uint8_t byte) {
        if (AtEnd() || bytes[at] != byte) return false;
        ++at;
        return true;
    }
};

bool IsBlank(uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

void SkipBlanks(Cursor& c) {
    while (!c.AtEnd() && IsBlank(c.Peek())) ++c.at;
}

bool TakeWord(Cursor& c, const char* word) {
    for (uint32_t i = 0; word[i] != 0; ++i) {
        if (!c.Take(static_cast<uint8_t>(word[i]))) return false;
    }
    return true;
}

int32_t HexDigit(uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

bool TakeHex4(Cursor& c, uint32_t* value) {
    if (c.length - c.at < 4) return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        int32_t digit = HexDigit(c.bytes[c.at + i]);
        if (digit < 0) return false;
        v = v << 4 | static_cast<uint32_t>(digit);
    }
    c.at += 4;
    *value = v;
    return true;
}

// One UTF-8 character of a string's raw text, in its shortest form, no
// surrogate and nothing past U+10FFFF: a text passed on as it stands must be
// valid UTF-8 for whoever reads the document.
bool TakeUtf8(Cursor& c, uint32_t* codePoint) {
    uint8_t lead = c.Peek();
    uint32_t extra = 0;
    uint32_t value = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
        ++c.at;
        *codePoint = lead;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07u, least = 0x10000;
    } else {
        return false;
    }
    if (c.length - c.at <= extra) return false;
    for (uint32_t i = 1; i <= extra; ++i) {
        uint8_t next = c.bytes[c.at + i];
        if ((next & 0xC0) != 0x80) return false;
        value = value << 6 | (next & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    c.at += extra + 1;
    *codePoint = value;
    return true;
}

void PushCodePoint(TextBuffer* text, uint32_t codePoint) {
    if (text == nullptr) return;
    if (codePoint < 0x10000) {
        Push(*text, static_cast<char16_t>(codePoint));
        return;
    }
    // Both halves or neither: a cut pair would be a lone surrogate the
    // file never had.
    if (text->capacity - text->length < 2) return;
    codePoint -= 0x10000;
    Push(*text, static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    Push(*text, static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

// A string from its opening quote; its characters go into `text` when one
// is given. An escaped surrogate is taken alone, as JSON's grammar allows
// (the program's own writer escapes a path's lone surrogate so).
bool TakeString(Cursor& c, TextBuffer* text) {
    if (!c.Take('"')) return false;
    for (;;) {
        if (c.AtEnd()) return false;
        uint8_t byte = c.Peek();
        if (byte == '"') {
            ++c.at;
            return true;
        }
        if (byte < 0x20) return false;
        uint32_t codePoint = 0;
        if (byte != '\\') {
            if (!TakeUtf8(c, &codePoint)) return false;
            PushCodePoint(text, codePoint);
            continue;
        }
        ++c.at;
        if (c.AtEnd()) return false;
        uint8_t escape = c.Peek();
        ++c.at;
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                codePoint = escape;
                break;
            case 'b':
                codePoint = 8;
                break;
            case 'f':
                codePoint = 12;
                break;
            case 'n':
                codePoint = 10;
                break;
            case 'r':
                codePoint = 13;
                break;
            case 't':
                codePoint = 9;
                break;
            case 'u': {
                if (!TakeHex4(c, &codePoint)) return false;
                // A high half followed by its low half's escape is one character.
                uint32_t low = 0;
                Cursor ahead = c;
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF && ahead.Take('\\') && ahead.Take('u') &&
                    TakeHex4(ahead, &low) && low >= 0xDC00 && low <= 0xDFFF) {
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                    c = ahead;
                }
                break;
            }
            default:
                return false;
        }
        PushCodePoint(text, codePoint);
    }
}

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

bool TakeDigits(Cursor& c) {
    if (c.AtEnd() || !IsDigit(c.Peek())) return false;
    while (!c.AtEnd() && IsDigit(c.Peek())) ++c.at;
    return true;
}

bool TakeNumber(Cursor& c) {
    c.Take('-');
    if (c.Take('0')) {
        if (!c.AtEnd() && IsDigit(c.Peek())) return false;  // no leading zeros
    } else if (!TakeDigits(c)) {
        return false;
    }
    if (c.Take('.') && !TakeDigits(c)) return false;
    if (!c.AtEnd() && (c.Peek() == 'e' || c.Peek() == 'E')) {
        ++c.at;
        if (!c.Take('+')) c.Take('-');
        if (!TakeDigits(c)) return false;
    }
    return true;
}

bool TakeScalar(Cursor& c) {
    if (c.AtEnd()) return false;
    switch (c.Peek()) {
        case '"':
            return TakeString(c, nullptr);
        case 't':
            return TakeWord(c, "true");
        case 'f':
            return TakeWord(c, "false");
        case 'n':
            return TakeWord(c, "null");
        default:
            return TakeNumber(c);
    }
}

// One value of any kind, without recursion: which containers are open is
// kept as one bit each (1 for an object), so a hostile text of nothing but
// brackets costs neither stack nor memory.
bool TakeValue(Cursor& c) {
    uint32_t open = 0;  // bit i: the container at depth i+1 is an object
    uint32_t depth = 0;
    for (;;) {
        SkipBlanks(c);
        if (c.AtEnd()) return false;
        uint8_t byte = c.Peek();
        bool empty = false;
        if (byte == '{' || byte == '[') {
            if (depth == JsonDepthLimit) return false;
            ++c.at;
            bool object = byte == '{';
            open = object ? open | (1u << depth) : open & ~(1u << depth);
            ++depth;
            SkipBlanks(c);
            empty = c.Take(object ? '}' : ']');
            if (empty) {
                --depth;
            } else if (object) {
                if (!TakeString(c, nullptr)) return false;
                SkipBlanks(c);
                if (!c.Take(':')) return false;
                continue;
            } else {
                continue;
            }
        } else if (!TakeScalar(c)) {
            return false;
        }
        // A value has ended: what follows it closes its containers, or
        // begins the next member or item.
        for (;;) {
            if (depth == 0) return true;
            SkipBlanks(c);
            bool object = (open >> (depth - 1) & 1u) != 0;
            if (c.Take(object ? '}' : ']')) {
                --depth;
                continue;
            }
            if (!c.Take(',')) return false;
            if (object) {
                SkipBlanks(c);
                if (!TakeString(c, nullptr)) return false;
                SkipBlanks(c);
                if (!c.Take(':')) return false;
            }
            break;
        }
    }
}

Cursor Over(ByteSlice text) { return Cursor{text.bytes, text.length, 0}; }

// The key just taken equals `key`: compared as decoded, so that an escaped
// letter names the same member as the letter.
bool KeyIs(ByteSlice keyText, const char* key) {
    char16_t storage[64];
    TextBuffer decoded = BufferOver(storage);
    Cursor c = Over(keyText);
    if (!TakeString(c, &decoded)) return false;
    uint32_t i = 0;
    for (; key[i] != 0; ++i) {
        if (i == decoded.length || decoded.units[i] != static_cast<char16_t>(key[i])) return false;
    }
    return i == decoded.length && decoded.length < decoded.capacity;
}

}  // namespace

bool IsJsonObject(ByteSlice text) {
    Cursor c = Over(text);
    SkipBlanks(c);
    if (c.AtEnd() || c.Peek() != '{') return false;
    if (!TakeValue(c)) return false;
    SkipBlanks(c);
    return c.AtEnd();
}

bool FindJsonMember(ByteSlice object, const char* key, ByteSlice* value) {
    Cursor c = Over(object);
    SkipBlanks(c);
    if (!c.Take('{')) return false;
    SkipBlanks(c);
    if (c.Take('}')) return false;
    for (;;) {
        SkipBlanks(c);
        uint32_t keyStart = c.at;
        if (!TakeString(c, nullptr)) return false;
        ByteSlice keyText{object.bytes + keyStart, c.at - keyStart};
        SkipBlanks(c);
        if (!c.Take(':')) return false;
        SkipBlanks(c);
        uint32_t valueStart = c.at;
        if (!TakeValue(c)) return false;
        if (KeyIs(keyText, key)) {
            *value = ByteSlice{object.bytes + valueStart, c.at - valueStart};
            return true;
        }
        SkipBlanks(c);
        if (!c.Take(',')) return false;
    }
}

bool ReadJsonString(ByteSlice value, TextBuffer& text) {
    Cursor c = Over(value);
    uint32_t before = text.length;
    if (TakeString(c, &text) && c.AtEnd()) return true;
    text.length = before;
    return false;
}

bool ReadJsonCount(ByteSlice value, uint32_t* number) {
    if (value.length == 0 || value.length > 10) return false;
    if (value.length > 1 && value.bytes[0] == '0') return false;
    uint64_t total = 0;
    for (uint32_t i = 0; i < value.length; ++i) {
        if (!IsDigit(value.bytes[i])) return false;
        total = total * 10 + (value.bytes[i] - '0');
    }
    if (total > 0xFFFFFFFFu) return false;
    *number = static_cast<uint32_t>(total);
    return true;
}

bool IsJsonNull(ByteSlice value) {
    Cursor c = Over(value);
    return TakeWord(c, "null") && c.AtEnd();
}
