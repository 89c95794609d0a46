// Any UTF-16 or UTF-8 text into buffers of any room: conversion writes only
// within the room and behind the text already there, produces well-formed
// UTF-8, round-trips every text without unpaired surrogates when the room
// allows, and a UTF-8 cut never ends inside a sequence.
#include <cstring>
#include <optional>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "text/unicode.h"

namespace {

using Bytes = std::vector<uint8_t>;
using CodePoints = std::vector<uint32_t>;

bool IsStartByte(uint8_t b) { return b <= 0x7F || (b & 0xE0) == 0xC0 || (b & 0xF0) == 0xE0 || (b & 0xF8) == 0xF0; }
bool IsSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
uint32_t Utf8Size(uint32_t cp) { return cp <= 0x7F ? 1 : cp <= 0x7FF ? 2 : cp <= 0xFFFF ? 3 : 4; }

// Strict RFC 3629 decoding: shortest forms only, no surrogates, nothing above
// U+10FFFF. None for a text that is not well-formed.
std::optional<CodePoints> DecodeStrict(const uint8_t* bytes, size_t length) {
    CodePoints out;
    for (size_t i = 0; i < length;) {
        uint8_t b = bytes[i];
        size_t follow = b <= 0x7F ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 9;
        if (follow == 9 || length - i - 1 < follow) return std::nullopt;
        uint32_t cp = follow == 0 ? b : b & (0x3F >> follow);
        for (size_t k = 1; k <= follow; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return std::nullopt;
            cp = cp << 6 | (bytes[i + k] & 0x3F);
        }
        if (cp > 0x10FFFF || IsSurrogate(cp) || Utf8Size(cp) != follow + 1) return std::nullopt;
        out.push_back(cp);
        i += follow + 1;
    }
    return out;
}

// The characters of a UTF-16 text; unpaired surrogates are not characters.
CodePoints Utf16CodePoints(const std::vector<char16_t>& units) {
    CodePoints out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((u & 0x3FF) << 10) + (units[i + 1] & 0x3FF));
            ++i;
        } else if (!IsSurrogate(u)) {
            out.push_back(u);
        }
    }
    return out;
}

// What fits of each character in turn: a character larger than the room left
// is dropped and a later, shorter one may still be written; a full output ends.
CodePoints FitInRoom(const CodePoints& characters, uint32_t room, uint32_t (*sizeOf)(uint32_t)) {
    CodePoints kept;
    for (uint32_t cp : characters) {
        if (room == 0) break;
        if (sizeOf(cp) > room) continue;
        room -= sizeOf(cp);
        kept.push_back(cp);
    }
    return kept;
}

uint32_t Utf16Size(uint32_t cp) { return cp < 0x10000 ? 1 : 2; }

// The lenient decoding the updater applies to UTF-8 it reads: a lead takes its
// followers whatever their high bits; a cut-off lead, a byte that cannot begin
// a character and a value above U+10FFFF are skipped one byte at a time.
CodePoints DecodeLenient(const Bytes& bytes) {
    CodePoints out;
    for (size_t i = 0; i < bytes.size();) {
        uint8_t b = bytes[i];
        size_t follow = b <= 0x7F ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 9;
        if (follow == 9 || bytes.size() - i - 1 < follow) {
            ++i;
            continue;
        }
        uint32_t cp = follow == 0 ? b : b & (0x3F >> follow);
        for (size_t k = 1; k <= follow; ++k) cp = cp << 6 | (bytes[i + k] & 0x3F);
        if (cp > 0x10FFFF) {
            ++i;
            continue;
        }
        out.push_back(cp);
        i += follow + 1;
    }
    return out;
}

std::vector<char16_t> EncodeUtf16(const CodePoints& characters) {
    std::vector<char16_t> units;
    for (uint32_t cp : characters) {
        if (cp < 0x10000) {
            units.push_back(static_cast<char16_t>(cp));
        } else {
            units.push_back(static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 | ((cp - 0x10000) & 0x3FF)));
        }
    }
    return units;
}

bool Safe(const uint8_t* text, size_t length) { return DecodeStrict(text, length).has_value(); }

void CheckUtf16ToUtf8(fuzz::FuzzInput& input) {
    uint16_t roomChoice = input.Unit(), heldChoice = input.Unit();
    std::vector<char16_t> units = fuzz::UnitsOf(input.Rest());
    uint32_t n = static_cast<uint32_t>(units.size());
    // Mostly room for any text of n units, sometimes less.
    uint32_t capacity = roomChoice % 3 != 0 ? n * 3 + 8 : roomChoice % (n + 7);
    uint32_t held = heldChoice % (capacity + 1);

    auto storage = fuzz::ExactStorage<uint8_t>(capacity);
    std::memset(storage.get(), 'x', held);
    ByteBuffer output{storage.get(), held, capacity};
    Utf16ToUtf8(output, TextSlice{units.data(), n});

    FUZZ_CHECK(output.length >= held && output.length <= capacity);
    for (uint32_t i = 0; i < held; ++i) FUZZ_CHECK(storage[i] == 'x');
    std::optional<CodePoints> written = DecodeStrict(storage.get() + held, output.length - held);
    FUZZ_CHECK(written.has_value());
    CodePoints characters = Utf16CodePoints(units);
    FUZZ_CHECK(*written == FitInRoom(characters, capacity - held, Utf8Size));

    // And back: every character of the text, unpaired surrogates left out.
    if (capacity - held >= 3 * n) {
        FUZZ_CHECK(*written == characters);
        std::vector<char16_t> back(n);
        TextBuffer text{back.data(), 0, n};
        Utf8ToUtf16(text, ByteSlice{storage.get() + held, output.length - held});
        FUZZ_CHECK(std::vector<char16_t>(back.begin(), back.begin() + text.length) == EncodeUtf16(characters));
    }
}

void CheckUtf8ToUtf16(fuzz::FuzzInput& input) {
    uint16_t roomChoice = input.Unit(), heldChoice = input.Unit();
    Bytes bytes = input.Rest();
    uint32_t n = static_cast<uint32_t>(bytes.size());
    uint32_t capacity = roomChoice % 3 != 0 ? n + 8 : roomChoice % (n + 7);
    uint32_t held = heldChoice % (capacity + 1);

    auto storage = fuzz::ExactStorage<char16_t>(capacity);
    for (uint32_t i = 0; i < held; ++i) storage[i] = u'x';
    TextBuffer output{storage.get(), held, capacity};
    Utf8ToUtf16(output, ByteSlice{bytes.data(), n});

    FUZZ_CHECK(output.length >= held && output.length <= capacity);
    for (uint32_t i = 0; i < held; ++i) FUZZ_CHECK(storage[i] == u'x');
    std::vector<char16_t> written(storage.get() + held, storage.get() + output.length);
    FUZZ_CHECK(written == EncodeUtf16(FitInRoom(DecodeLenient(bytes), capacity - held, Utf16Size)));

    // A well-formed text comes back byte for byte when the room allows.
    if (Safe(bytes.data(), n) && capacity - held >= n) {
        std::vector<uint8_t> back(3 * written.size());
        ByteBuffer again{back.data(), 0, static_cast<uint32_t>(back.size())};
        Utf16ToUtf8(again, TextSlice{written.data(), static_cast<uint32_t>(written.size())});
        FUZZ_CHECK(Bytes(back.begin(), back.begin() + again.length) == bytes);
    }
}

void CheckSafePrefix(fuzz::FuzzInput& input) {
    Bytes text = input.Rest();
    if (text.empty()) return;
    uint32_t n = static_cast<uint32_t>(text.size());
    uint32_t limit = static_cast<uint32_t>(text.back()) % n;  // below the length, as callers promise
    auto storage = fuzz::ExactStorage<uint8_t>(n);
    std::memcpy(storage.get(), text.data(), n);

    uint32_t kept = Utf8SafePrefix(ByteSlice{storage.get(), n}, limit);
    FUZZ_CHECK(kept <= limit);
    FUZZ_CHECK(kept == 0 || IsStartByte(text[kept]));
    for (uint32_t j = kept + 1; j <= limit; ++j) FUZZ_CHECK(!IsStartByte(text[j]));
    if (Safe(text.data(), n)) FUZZ_CHECK(Safe(text.data(), kept));
}

void CheckAssignAppend(fuzz::FuzzInput& input) {
    uint32_t capacity = input.Byte() % 64;
    bool append = input.Byte() & 1;
    uint32_t held = append ? input.Byte() % (capacity + 1) : 0;
    Bytes text = input.Rest();
    uint32_t n = static_cast<uint32_t>(text.size());

    auto storage = fuzz::ExactStorage<uint8_t>(capacity);
    std::memset(storage.get(), 'x', capacity);
    ByteBuffer buffer{storage.get(), append ? held : capacity, capacity};
    ByteSlice slice{text.data(), n};
    if (append) {
        Append(buffer, slice);
    } else {
        Assign(buffer, slice);
    }

    uint32_t room = capacity - held;
    uint32_t expected = n <= room ? n : Utf8SafePrefix(slice, room);
    FUZZ_CHECK(buffer.length == held + expected && buffer.length <= capacity);
    for (uint32_t i = 0; i < held; ++i) FUZZ_CHECK(storage[i] == 'x');
    FUZZ_CHECK(expected == 0 || std::memcmp(storage.get() + held, text.data(), expected) == 0);
    if (Safe(text.data(), n)) FUZZ_CHECK(Safe(storage.get() + held, expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    switch (input.Byte() % 4) {
        case 0:
            CheckUtf16ToUtf8(input);
            break;
        case 1:
            CheckUtf8ToUtf16(input);
            break;
        case 2:
            CheckSafePrefix(input);
            break;
        default:
            CheckAssignAppend(input);
            break;
    }
    return 0;
}
