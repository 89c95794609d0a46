/*
 * Walks the bytes of an image through the shared header and block functions and writes down what
 * each step finds, ending in a verdict. A header that fails its check ends the report at once,
 * while a faulty block does not: the first fault is kept and decides the verdict after the
 * remaining lines and notes. The result starts as not accepted and changes only just before the
 * final line, so every early return is a rejection.
 */
#include "tools/mvpk/inspect.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "firmware/image.h"
#include "text/version_text.h"
#include "update/image_file.h"
#include "usb/card_model_name.h"

namespace {

// The attribute has the compiler check the arguments against the format, as it does for printf
// itself.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer text is cut at 255 characters, so strings of open length, such as model names, are
    // joined with + instead.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

// `text` at `at`, without its terminator; returns the end.
template <size_t Size>
char* PutText(char* at, const char (&text)[Size]) {
    std::memcpy(at, text, Size - 1);
    return at + Size - 1;
}

// `value` in decimal, right-aligned in `width` columns (printf's %*u), at
// `at`; returns the end.
char* PutDecimal(char* at, uint32_t value, int width) {
    // Ten digits hold the largest uint32_t, 4294967295.
    char digits[10];
    int count = 0;
    // Digits come lowest first, 4096 as 6, 9, 0, 4, and are copied out backwards below. The body
    // runs before the test so that 0 still yields one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // A number wider than its column gets no padding and is written whole.
    for (int pad = width - count; pad > 0; --pad) *at++ = ' ';
    while (count > 0) *at++ = digits[--count];
    return at;
}

// A block's line up to its verdict, as "  %4u  offset %6u  length %6u
// address 0x%08X  " would print it, written into one buffer and appended in
// one piece: an image of small blocks has thousands of block lines, and
// formatting each through printf took most of the report's time.
void AppendBlockLine(std::string& out, uint32_t count, const ImageBlock& block) {
    // With three ten-digit numbers the line takes 72 characters. No terminator is written, as
    // append is given the length.
    char line[80];
    char* at = PutDecimal(PutText(line, "  "), count, 4);
    at = PutDecimal(PutText(at, "  offset "), block.offset, 6);
    at = PutDecimal(PutText(at, "  length "), block.length, 6);
    at = PutText(at, "  address 0x");
    for (int shift = 28; shift >= 0; shift -= 4) *at++ = "0123456789ABCDEF"[(block.address >> shift) & 0xF];
    at = PutText(at, "  ");
    out.append(line, static_cast<size_t>(at - line));
}

std::string ModelName(uint8_t type) {
    ByteSlice name = CardModelName(type);
    return std::string(reinterpret_cast<const char*>(name.bytes), name.length);
}

std::string TypeText(uint8_t type) { return std::to_string(type) + " (" + ModelName(type) + ")"; }

std::string VersionText(uint16_t version) {
    // The longest version, v255.15.15, takes 10 units.
    char16_t units[32];
    TextBuffer text = BufferOver(units);
    FormatVersion(text, version);
    return std::string(units, units + text.length);  // always ASCII
}

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += Format(i == 0 ? "%02X" : " %02X", bytes[i]);
    return text;
}

// Bytes outside 0x20 to 0x7E become dots, so that a wrong magic cannot put control characters into
// the report.
std::string Printable(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
    return text;
}

// Why a block may not be sent, or "" when it may.
std::string BlockFault(const ImageBlock& block, uint32_t size) {
    // The offset must not lie beyond size, or the subtraction would wrap.
    uint32_t left = size - block.offset;
    if (!IsBlockComplete(block)) {
        // Length and address take four bytes each: with 3 bytes left the length is cut, with 6 the
        // address.
        if (left < 8) {
            return Format("not complete: only %u byte%s left, its %s field is cut off", left, left == 1 ? "" : "s",
                          left < 4 ? "length" : "address");
        }
        return Format("not complete: needs 24 + %u bytes, only %u left", block.length, left);
    }
    // Asked only of complete blocks, so an excessive length that also runs past the end is
    // reported as not complete.
    if (!IsBlockSendable(block)) return Format("not sendable: length %u exceeds %u", block.length, MaxBlockContent);
    return "";
}

}  // namespace

Inspection InspectImage(const uint8_t* bytes, size_t byteCount, std::optional<uint8_t> cardType) {
    Inspection result;
    std::string& out = result.report;
    // out refers to the report inside result, so the copy returned here includes the verdict line;
    // accepted is still false in it.
    auto reject = [&](const std::string& why) {
        out += "verdict: rejected: " + why + "\n";
        return result;
    };

    out += Format("size: %zu bytes\n", byteCount);
    // Whatever else holds, the updater does not read a larger file.
    bool loadsAsFile = byteCount <= MaxImageFileSize;
    out += loadsAsFile ? Format("file: the updater loads it (at most %u bytes)\n", MaxImageFileSize)
                       : Format("file: the updater does not load it: more than %u bytes\n", MaxImageFileSize);
    // Has to precede the cast, which would make a file of 4 GiB and 100 bytes look like one of
    // 100.
    if (byteCount > 0xFFFFFFFFu) return reject("larger than 4 GiB, beyond what an image can describe");
    uint32_t size = static_cast<uint32_t>(byteCount);

    ImageHeader header;
    switch (CheckImageHeader(bytes, size, &header)) {
        case HeaderCheck::Passed:
            break;
        case HeaderCheck::TooShort:
            return reject(Format("%u bytes are fewer than the 24 of a header", size));
        case HeaderCheck::WrongMagic:
            return reject("magic is \"" + Printable(bytes, 4) + "\" (" + Hex(bytes, 4) +
                          "), not \"mvpk\" (6D 76 70 6B)");
        case HeaderCheck::LongerThanSize: {
            // Put together from the raw bytes, lowest first, as the header was not passed. Each
            // byte is widened beforehand because shifting a plain int by 24 could overflow.
            uint32_t total =
                uint32_t{bytes[4]} | uint32_t{bytes[5]} << 8 | uint32_t{bytes[6]} << 16 | uint32_t{bytes[7]} << 24;
            return reject(Format("total length %u exceeds the %u bytes present", total, size));
        }
    }

    out += "header:\n";
    out += "  magic        \"mvpk\"\n";
    out += Format("  total length %u\n", header.totalLength);
    out += "  card type    " + TypeText(header.cardType) + "\n";
    out += Format("  version      0x%04X (", header.version) + VersionText(header.version) + ")\n";
    out += Format("  reserved     %u\n", header.reserved);
    out += "  start data   " + Hex(header.startData, 12) + "\n";

    out += "blocks:\n";
    std::string firstFault;
    uint32_t count = 0;
    // Where the last faultless block ends; the header's end while there is none.
    uint32_t end = ImageHeaderSize;
    ImageBlock block;
    // NextImageBlock reads the offset and also moves it on, so the loop has no step of its own.
    for (uint32_t offset = ImageHeaderSize; NextImageBlock(bytes, size, offset, &block, &offset);) {
        ++count;
        std::string fault = BlockFault(block, size);
        AppendBlockLine(out, count, block);
        // Appended as it is: the ?: of both would make a string of the
        // literal for every block.
        if (fault.empty()) {
            out += "complete, sendable\n";
        } else {
            out += fault;
            out += '\n';
        }
        if (fault.empty()) {
            end = offset;
        } else if (firstFault.empty()) {
            firstFault = Format("block %u at offset %u is ", count, block.offset) + fault;
        }
    }
    if (count == 0) out += "  none: an update sends the start request and no block\n";

    // Accepted all the same, but worth knowing.
    if (size > header.totalLength) {
        out += Format("note: %u bytes follow the total length; the updater walks them as blocks too\n",
                      size - header.totalLength);
    }
    // Left out after a fault, when end may stop short of the last block. Two blocks of 50 content
    // bytes end at 24 + 2 * 74 = 172, so a total length of 98 earns the note.
    if (firstFault.empty() && end != header.totalLength) {
        out += Format("note: the blocks end at %u, not at the total length %u\n", end, header.totalLength);
    }
    if (header.reserved != 0) out += "note: reserved is not 0; the start request carries 0 in its place\n";

    // The verdict names one reason only, in this order: block, version, file size, card type. The
    // size waits until here so that a file too large to load still gets its header and blocks
    // listed.
    if (!firstFault.empty()) return reject(firstFault);
    if (!IsProvableVersion(header.version)) {
        return reject(
            Format("version 0x%04X (shown as \"Invalid\") is what a card without firmware reports; "
                   "no update could show that the image was installed, so the updater refuses it",
                   header.version));
    }
    if (!loadsAsFile) {
        return reject(Format("%u bytes are more than the %u of the largest firmware file the updater loads", size,
                             MaxImageFileSize));
    }
    if (cardType && !ImageFitsCard(header, *cardType)) {
        return reject("the image is for card type " + TypeText(header.cardType) + ", not " + TypeText(*cardType));
    }
    result.accepted = true;
    out += "verdict: accepted for cards of type " + TypeText(header.cardType) + "\n";
    return result;
}
