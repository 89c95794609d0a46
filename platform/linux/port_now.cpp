/*
 * Looks up one USB port in sysfs and says whether a device sits there. FormatPortName turns the
 * address into a folder name, ReadAttribute fetches one small file from that folder, and the two
 * parsers check its text strictly. ReadPortNow strings these together and starts from Unknown: a
 * missing file turns the answer to Empty, any other failure or malformed text leaves it Unknown,
 * and Present is set only once all three values have parsed.
 */
#include "platform/linux/port_now.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform_linux {
namespace {

constexpr char DevicesFolder[] = "/sys/bus/usb/devices/";

struct Text {
    char* out;
    uint32_t used;
    uint32_t capacity;
    // Keeps the text terminated after every unit; one that would not fit is dropped, so `used`
    // stays at most capacity - 1.
    void Put(char unit) {
        if (used + 1 < capacity) out[used++] = unit;
        out[used] = 0;
    }
    void Put(const char* text) {
        while (*text != 0) Put(*text++);
    }
    void Decimal(uint32_t value) {
        // Ten digits hold the largest uint32_t, 4294967295. They come out lowest first and are
        // written back in reverse; the do-while makes 0 give "0".
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) Put(digits[--count]);
    }
};

enum class Read : uint8_t { Ok, Missing, Failed };

// One attribute's first line, without its newline.
Read ReadAttribute(const char* portName, const char* attribute, char* value, uint32_t capacity) {
    char path[sizeof DevicesFolder + PortNameUnits + 32];
    Text text{path, 0, sizeof path};
    text.Put(DevicesFolder);
    text.Put(portName);
    text.Put('/');
    text.Put(attribute);
    int descriptor = -1;
    do {
        descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    // Gone (or going: the folder may vanish between the two) is empty.
    if (descriptor < 0) return errno == ENOENT || errno == ENOTDIR ? Read::Missing : Read::Failed;
    ssize_t got = -1;
    do {
        // One byte is held back for the terminator written below.
        got = ::read(descriptor, value, capacity - 1);
    } while (got < 0 && errno == EINTR);
    // Saved before close, which may set errno itself.
    int readError = errno;
    ::close(descriptor);
    if (got < 0) return readError == ENODEV || readError == ENOENT ? Read::Missing : Read::Failed;
    // An empty file still counts as Ok with an empty value; both parsers then refuse it.
    uint32_t length = 0;
    while (length < static_cast<uint32_t>(got) && value[length] != '\n') ++length;
    value[length] = 0;
    return Read::Ok;
}

// Digits only, at most `limit`; `value` is untouched on failure. Checking after each digit stops
// long input early: with limit 255, "256" goes 2, 25, 256 and fails.
bool ParseDecimal(const char* text, uint32_t limit, uint32_t* value) {
    uint32_t number = 0;
    if (*text == 0) return false;
    for (; *text != 0; ++text) {
        if (*text < '0' || *text > '9') return false;
        number = number * 10 + static_cast<uint32_t>(*text - '0');
        if (number > limit) return false;
    }
    *value = number;
    return true;
}

// Exactly four hex digits in either case: "00ff" gives 255, while "ff" and "000ff" are refused.
bool ParseHex4(const char* text, uint16_t* value) {
    uint32_t number = 0;
    int count = 0;
    for (; *text != 0; ++text, ++count) {
        char unit = *text;
        int digit = unit >= '0' && unit <= '9'   ? unit - '0'
                    : unit >= 'a' && unit <= 'f' ? unit - 'a' + 10
                    : unit >= 'A' && unit <= 'F' ? unit - 'A' + 10
                                                 : -1;
        if (digit < 0 || count == 4) return false;
        number = number * 16 + static_cast<uint32_t>(digit);
    }
    if (count != 4) return false;
    *value = static_cast<uint16_t>(number);
    return true;
}

}  // namespace

void FormatPortName(const PortAddress& port, char* out) {
    Text text{out, 0, PortNameUnits};
    out[0] = 0;
    // No ports in the path means the root hub itself, whose entry is named by bus alone.
    if (port.depth == 0) {
        text.Put("usb");
        text.Decimal(port.bus);
        return;
    }
    text.Decimal(port.bus);
    for (uint32_t i = 0; i < port.depth && i < MaxPortDepth; ++i) {
        text.Put(i == 0 ? '-' : '.');
        text.Decimal(port.ports[i]);
    }
}

PortNow ReadPortNow(const PortAddress& port) {
    char name[PortNameUnits];
    FormatPortName(port, name);
    PortNow now{PortState::Unknown, 0, 0, 0};
    char value[16];
    // The address first: a device that leaves after it was read is caught
    // by its ids' files being gone, one that comes back by the next poll.
    Read read = ReadAttribute(name, "devnum", value, sizeof value);
    uint32_t address = 0;
    if (read == Read::Missing) now.state = PortState::Empty;
    // The limit of 255 is what lets the address fit the uint8_t field at the end.
    if (read != Read::Ok || !ParseDecimal(value, 255, &address)) return now;
    read = ReadAttribute(name, "idVendor", value, sizeof value);
    if (read == Read::Missing) now.state = PortState::Empty;
    // An early return may leave an id already filled in, so the ids count only when the state is
    // Present.
    if (read != Read::Ok || !ParseHex4(value, &now.vendorId)) return now;
    read = ReadAttribute(name, "idProduct", value, sizeof value);
    if (read == Read::Missing) now.state = PortState::Empty;
    if (read != Read::Ok || !ParseHex4(value, &now.productId)) return now;
    now.state = PortState::Present;
    now.address = static_cast<uint8_t>(address);
    return now;
}

}  // namespace platform_linux
