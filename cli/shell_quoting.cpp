#include "cli/shell_quoting.h"

#include "cli/line_text.h"
#include "text/text_buffer.h"
#include "text/unicode.h"

namespace {

void AppendUnits(ByteBuffer& line, const char16_t* units, uint32_t count) {
    Utf16ToUtf8(line, TextSlice{units, count});
}

void AppendBackslashes(ByteBuffer& line, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Append(line, ByteLiteral("\\"));
}

bool AnyHiddenOnScreen(const char16_t* value) {
    for (uint32_t i = 0; value[i] != 0; ++i) {
        if (HiddenOnScreen(value[i])) return true;
    }
    return false;
}

void AppendHexByte(ByteBuffer& line, uint8_t byte) {
    const char digits[] = "0123456789abcdef";
    uint8_t escaped[4] = {'\\', 'x', static_cast<uint8_t>(digits[byte >> 4]), static_cast<uint8_t>(digits[byte & 15])};
    Append(line, ByteSlice{escaped, 4});
}

// $'...', in which every hidden character is written as the \xHH escapes of
// its bytes (a stray byte of a name that is no UTF-8 as itself), and \ and '
// escaped. Read alike by bash, zsh, ksh, busybox sh and the shells of
// POSIX.1-2024; plain single quotes have no way to show such a character.
void AppendEscapedQuoted(ByteBuffer& line, const char16_t* value) {
    Append(line, ByteLiteral("$'"));
    for (uint32_t i = 0; value[i] != 0; ++i) {
        char16_t unit = value[i];
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            AppendHexByte(line, static_cast<uint8_t>(unit - 0xDC00));
        } else if (HiddenOnScreen(unit)) {
            uint8_t storage[4];
            ByteBuffer bytes = BufferOver(storage);
            AppendUnits(bytes, value + i, 1);
            for (uint32_t b = 0; b < bytes.length; ++b) AppendHexByte(line, bytes.bytes[b]);
        } else if (unit == u'\\' || unit == u'\'') {
            uint8_t escaped[2] = {'\\', static_cast<uint8_t>(unit)};
            Append(line, ByteSlice{escaped, 2});
        } else {
            // A surrogate pair is converted whole, or neither half would show.
            bool pair = IsSurrogatePairAt(value, i);
            AppendUnits(line, value + i, pair ? 2 : 1);
            if (pair) ++i;
        }
    }
    Append(line, ByteLiteral("'"));
}

}  // namespace

void AppendPosixQuoted(ByteBuffer& line, const char16_t* value) {
    if (AnyHiddenOnScreen(value)) {
        AppendEscapedQuoted(line, value);
        return;
    }
    Append(line, ByteLiteral("'"));
    uint32_t start = 0;
    uint32_t i = 0;
    for (; value[i] != 0; ++i) {
        if (value[i] != u'\'') continue;
        AppendUnits(line, value + start, i - start);
        Append(line, ByteLiteral("'\\''"));
        start = i + 1;
    }
    AppendUnits(line, value + start, i - start);
    Append(line, ByteLiteral("'"));
}

void AppendWindowsQuoted(ByteBuffer& line, const char16_t* value) {
    Append(line, ByteLiteral("\""));
    uint32_t backslashes = 0;
    for (uint32_t i = 0; value[i] != 0; ++i) {
        if (value[i] == u'\\') {
            ++backslashes;
            continue;
        }
        if (value[i] == u'"') {
            AppendBackslashes(line, 2 * backslashes + 1);
        } else {
            AppendBackslashes(line, backslashes);
        }
        backslashes = 0;
        // A surrogate pair is converted whole, or neither half would show.
        bool pair = IsSurrogatePairAt(value, i);
        AppendUnits(line, value + i, pair ? 2 : 1);
        if (pair) ++i;
    }
    AppendBackslashes(line, 2 * backslashes);
    Append(line, ByteLiteral("\""));
}

bool WindowsShellsKeep(const char16_t* value) {
    if (value[0] == 0) return false;
    uint32_t i = 0;
    for (; value[i] != 0; ++i) {
        char16_t unit = value[i];
        if (unit < 0x20 || unit == 0x7F) return false;
        switch (unit) {
            case u'%':
            case u'!':
            case u'$':
            case u'`':
            case u'"':
            case u'\u201C':
            case u'\u201D':
            case u'\u201E':
                return false;
            default:
                break;
        }
        if (IsSurrogatePairAt(value, i)) {
            ++i;
        } else if (IsSurrogate(unit)) {
            return false;
        }
    }
    return value[i - 1] != u'\\';
}
