/*
 * Writes a port address as a device path and reads it back. FormatDevicePath builds the text with
 * Writer, and ParseDevicePath walks it with Reader, accepting just the form the writer produces,
 * so bus 1, ports 2 and 3, ids 1a2b and 00ff become usb:1-2.3:vid_1a2b&pid_00ff and return
 * unchanged. The two must be changed together. SamePort then compares such addresses, and
 * NoOpenAtPort picks which error to keep when several opens fail.
 */
#include "platform/linux/usb_path.h"

namespace platform_linux {
namespace {

constexpr char16_t Prefix[] = u"usb:";
constexpr char16_t HexDigits[] = u"0123456789abcdef";

struct Writer {
    char16_t* out;
    size_t used;
    void Put(char16_t unit) {
        // Keeps the last unit free for the terminator, which FormatDevicePath writes at the end;
        // units beyond that are dropped.
        if (used + 1 < DevicePathUnits) out[used++] = unit;
    }
    void Text(const char16_t* text) {
        while (*text != 0) Put(*text++);
    }
    void Decimal(uint32_t value) {
        char16_t digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) Put(digits[--count]);
    }
    void Hex(uint16_t value) {
        // Highest digit first and always four of them, as Reader::Hex requires: 0x00ff becomes
        // "00ff".
        for (int shift = 12; shift >= 0; shift -= 4) Put(HexDigits[(value >> shift) & 0xF]);
    }
};

struct Reader {
    const char16_t* at;
    // Moves on only when the whole text matches; otherwise `at` stays put, which lets the parser
    // try an optional "-" or ".". The path's terminator counts as a mismatch, so the comparison
    // stops there.
    bool Take(const char16_t* text) {
        const char16_t* from = at;
        while (*text != 0) {
            if (*from++ != *text++) return false;
        }
        at = from;
        return true;
    }
    // 1 to 3 digits, no leading zero, at most 255.
    bool Decimal(uint8_t* value) {
        uint32_t number = 0;
        int count = 0;
        // Reading a fourth digit makes "1234" fail the range check instead of passing as 123 with
        // a digit left over.
        while (*at >= u'0' && *at <= u'9' && count < 4) {
            if (count == 1 && number == 0) return false;
            number = number * 10 + (*at++ - u'0');
            ++count;
        }
        if (count == 0 || number > 255) return false;
        *value = static_cast<uint8_t>(number);
        return true;
    }
    // Four lowercase digits exactly. The terminator is no digit, so a short text fails there and
    // is not read further.
    bool Hex(uint16_t* value) {
        uint16_t number = 0;
        for (int i = 0; i < 4; ++i) {
            char16_t unit = *at++;
            int digit = unit >= u'0' && unit <= u'9'   ? unit - u'0'
                        : unit >= u'a' && unit <= u'f' ? unit - u'a' + 10
                                                       : -1;
            if (digit < 0) return false;
            number = static_cast<uint16_t>(number << 4 | digit);
        }
        *value = number;
        return true;
    }
};

}  // namespace

void FormatDevicePath(const PortAddress& address, char16_t* out) {
    Writer writer{out, 0};
    writer.Text(Prefix);
    writer.Decimal(address.bus);
    for (uint32_t i = 0; i < address.depth && i < MaxPortDepth; ++i) {
        writer.Put(i == 0 ? u'-' : u'.');
        writer.Decimal(address.ports[i]);
    }
    writer.Text(u":vid_");
    writer.Hex(address.vendorId);
    writer.Text(u"&pid_");
    writer.Hex(address.productId);
    out[writer.used] = 0;
}

// `address` is written only once the whole path has been accepted. Without "-" the depth stays 0,
// a root hub; each "-" or "." must be followed by a port, and text after the product id is
// refused.
bool ParseDevicePath(const char16_t* path, PortAddress* address) {
    PortAddress parsed{};
    Reader reader{path};
    if (!reader.Take(Prefix) || !reader.Decimal(&parsed.bus)) return false;
    if (reader.Take(u"-")) {
        do {
            if (parsed.depth == MaxPortDepth || !reader.Decimal(&parsed.ports[parsed.depth])) return false;
            ++parsed.depth;
        } while (reader.Take(u"."));
    }
    if (!reader.Take(u":vid_") || !reader.Hex(&parsed.vendorId) || !reader.Take(u"&pid_") ||
        !reader.Hex(&parsed.productId) || *reader.at != 0) {
        return false;
    }
    *address = parsed;
    return true;
}

// The ids must match as well as the place, so another kind of device plugged into the same port is
// not taken for the wanted one. Ports beyond the depth are ignored.
bool SamePort(const PortAddress& left, const PortAddress& right) {
    if (left.bus != right.bus || left.depth != right.depth) return false;
    for (uint32_t i = 0; i < left.depth; ++i) {
        if (left.ports[i] != right.ports[i]) return false;
    }
    return left.vendorId == right.vendorId && left.productId == right.productId;
}

// Folds failures one by one: AccessDenied sticks once seen, otherwise the latest error wins.
ErrorCode NoOpenAtPort(ErrorCode sofar, ErrorCode next) { return sofar == ErrorCode::AccessDenied ? sofar : next; }

}  // namespace platform_linux
