// Arguments as the kernel keeps them: bytes, UTF-8 by convention but not by
// rule, so the conversion has to say what a stray byte becomes.
#include "cli/linux/program_arguments.h"

#include <cstddef>

namespace {

// Decodes UTF-8 into `out`; gives the units. A byte that is no part of
// UTF-8 (a file name made in another encoding) becomes the lone surrogate
// U+DC00 + byte, not U+FFFD: U+FFFD is a character a file name may hold, so
// "fw\xFF.mvpk" would open the file whose name holds U+FFFD (EF BF BD), another
// file. A lone surrogate names no file (Utf8FromUtf16 refuses it) and matches
// no value, so such an argument is refused, never read as another.
// `out` has room for `count` units: no byte gives more than one unit.
size_t Utf16Of(const unsigned char* bytes, size_t count, char16_t* out) {
    size_t units = 0;
    for (size_t i = 0; i < count;) {
        unsigned char lead = bytes[i];
        uint32_t code = 0xDC00u + lead;
        size_t size = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        bool whole = size != 0 && i + size <= count;
        for (size_t k = 1; whole && k < size; ++k) whole = (bytes[i + k] & 0xC0) == 0x80;
        if (whole) {
            code = size == 1 ? lead : lead & (0x7F >> size);
            for (size_t k = 1; k < size; ++k) code = code << 6 | (bytes[i + k] & 0x3F);
            bool shortest = size == 1 || (size == 2 && code >= 0x80) || (size == 3 && code >= 0x800) ||
                            (size == 4 && code >= 0x10000 && code <= 0x10FFFF);
            if (!shortest || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xDC00u + lead;
                size = 1;  // the bytes after the lead are read again on their own
            }
            i += size;
        } else {
            ++i;
        }
        if (code >= 0x10000) {
            out[units++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out[units++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out[units++] = static_cast<char16_t>(code);
        }
    }
    return units;
}

// As much as a Windows command line holds, so that no argument list works on
// one system and is refused on the other.
constexpr size_t TextUnits = 32768;
constexpr size_t MostArguments = TextUnits / 2;
char16_t text[TextUnits];
char16_t* table[MostArguments + 1];

}  // namespace

bool ConvertArguments(int count, char* const* arguments, char16_t* const** converted) {
    if (count < 0 || static_cast<size_t>(count) > MostArguments) return false;
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(arguments[i]);
        size_t length = 0;
        while (bytes[length] != 0) ++length;
        if (length + 1 > TextUnits - used) return false;
        table[i] = text + used;
        used += Utf16Of(bytes, length, text + used);
        text[used++] = 0;
    }
    table[count] = nullptr;
    *converted = table;
    return true;
}
