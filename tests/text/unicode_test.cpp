#include "text/unicode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/text_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToUtf8(const std::u16string& input, uint32_t room, const Bytes& initial = {}) {
    std::vector<uint8_t> storage(initial.size() + room + 1, 0xEE);
    ByteBuffer out{storage.data(), 0, static_cast<uint32_t>(initial.size() + room)};
    Append(out, SliceOf(initial));
    Utf16ToUtf8(out, SliceOf(input));
    EXPECT_EQ(storage.back(), 0xEE) << "wrote past the capacity";
    return ToBytes(out);
}

std::u16string ToUtf16(const Bytes& input, uint32_t room) {
    std::u16string storage(room + 1, u'#');
    TextBuffer out{storage.data(), 0, room};
    Utf8ToUtf16(out, SliceOf(input));
    EXPECT_EQ(storage.back(), u'#') << "wrote past the capacity";
    return ToString(out);
}

TEST(Utf16ToUtf8Conversion, EncodesAndSkips) {
    struct Case {
        std::u16string input;
        uint32_t room;
        Bytes expected;
    } cases[] = {
        {u"A", 8, {0x41}},
        {u"\u00E9", 8, {0xC3, 0xA9}},
        {u"\u20AC", 8, {0xE2, 0x82, 0xAC}},
        {u"\xD83D\xDE00", 8, {0xF0, 0x9F, 0x98, 0x80}},
        {u"\u07FF\u0800\uFFFF", 16, {0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        {u"\xDBFF\xDFFF", 8, {0xF4, 0x8F, 0xBF, 0xBF}},
        {u"\xDC00", 8, {}},                // lone low surrogate
        {u"a\xD83D", 8, {0x61}},           // high surrogate at the end
        {u"\xD83D" u"A", 8, {0x41}},       // high surrogate not followed by a low one
        {u"\xD83D\xD83D\xDE00", 8, {0xF0, 0x9F, 0x98, 0x80}},
        {u"\u20AC" u"A", 2, {0x41}},       // too long for the room: dropped, the next one fits
        {u"\u20AC" u"A", 0, {}},           // full output
        {u"\xD83D\xDE00" u"\u00E9", 3, {0xC3, 0xA9}},
        {u"", 4, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.input, c.room), c.expected);
}

TEST(Utf16ToUtf8Conversion, AppendsBehindTheText) {
    EXPECT_EQ(ToUtf8(u"b", 1, {0x61}), (Bytes{0x61, 0x62}));
}

TEST(Utf8ToUtf16Conversion, DecodesAndSkips) {
    struct Case {
        Bytes input;
        uint32_t room;
        std::u16string expected;
    } cases[] = {
        {{0x41}, 4, u"A"},
        {{0xC3, 0xA9}, 4, u"\u00E9"},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, u"\xD83D\xDE00"},
        {{0xF0, 0x9F, 0x98, 0x80, 0x41}, 1, u"A"},  // pair does not fit: dropped, A still written
        {{0x80, 0x41}, 4, u"A"},
        {{0xFF, 0x41}, 4, u"A"},
        {{0xF8, 0x41}, 4, u"A"},
        {{0xE2, 0x82}, 4, u""},                      // cut off by the end
        {{0xE2, 0x41}, 4, u"A"},                     // E2 skipped, 41 read as a new lead
        {{0xF4, 0x90, 0x80, 0x80}, 4, u""},          // above U+10FFFF: each byte skipped
        {{0xC3, 0x41}, 4, u"\u00C1"},                // continuation bits not examined
        {{0xC0, 0x80}, 4, std::u16string(1, u'\0')},  // overlong decodes to its bits
        {{0xED, 0xA0, 0x80}, 4, u"\xD800"},          // encoded surrogate decodes to its bits
        {{0xF4, 0x8F, 0xBF, 0xBF}, 4, u"\xDBFF\xDFFF"},
        {{0x41, 0x42, 0x43}, 2, u"AB"},              // full output ends the conversion
        {{}, 4, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(ToUtf16(c.input, c.room), c.expected);
}

TEST(Utf8SafePrefixCut, FindsTheLongestWholePrefix) {
    struct Case {
        Bytes text;
        uint32_t limit, expected;
    } cases[] = {
        {{0x61, 0x62, 0xE2, 0x82, 0xAC}, 2, 2},
        {{0x61, 0x62, 0xE2, 0x82, 0xAC}, 3, 2},
        {{0x61, 0x62, 0xE2, 0x82, 0xAC}, 4, 2},
        {{0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 3, 2},
        {{0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC}, 4, 3},
        {{0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC}, 5, 3},
        {{0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC}, 0, 0},
        {{0x80, 0x80, 0x80}, 2, 0},  // no start byte at all
        {{0x61, 0xFF, 0x62}, 1, 0},  // 0xFF cannot begin a character
        {{0x61, 0x62, 0x63}, 2, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8SafePrefix(SliceOf(c.text), c.limit), c.expected);
}

TEST(ByteBufferUtf8, AssignAndAppendCutWholeCharacters) {
    struct Case {
        Bytes initial, added;
        uint32_t capacity;
        Bytes expected;
    } cases[] = {
        {{}, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, 4, {'0', '1', '2', '3'}},
        {{'a', 'b'}, {0xE2, 0x82, 0xAC}, 4, {'a', 'b'}},
        {{'a', 'b'}, {0xE2, 0x82, 0xAC}, 5, {'a', 'b', 0xE2, 0x82, 0xAC}},
        {{'a', 'b'}, {'c'}, 2, {'a', 'b'}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> storage(c.capacity + 1, 0xEE);
        ByteBuffer b{storage.data(), 0, c.capacity};
        Assign(b, SliceOf(c.initial));
        Append(b, SliceOf(c.added));
        EXPECT_EQ(ToBytes(b), c.expected);
        EXPECT_EQ(storage.back(), 0xEE);
    }
    std::vector<uint8_t> storage(2);
    ByteBuffer b{storage.data(), 0, 2};
    Assign(b, SliceOf(Bytes{0xC3, 0xA9, 0x41}));
    EXPECT_EQ(ToBytes(b), (Bytes{0xC3, 0xA9}));
    Assign(b, SliceOf(Bytes{0x41, 0xC3, 0xA9}));
    EXPECT_EQ(ToBytes(b), (Bytes{0x41}));
}

// A random UTF-16 text without unpaired surrogates survives UTF-8 and back
// unchanged when the buffers are large enough; with a short UTF-8 buffer the
// characters that did not fit are dropped, so what comes back is the input
// with some whole characters left out.
TEST(UnicodeRoundTrip, WellFormedTextSurvives) {
    std::mt19937 random(12345);
    auto character = [&](std::u16string& text) {
        switch (random() % 4) {
            case 0: text += static_cast<char16_t>(random() % 0x80); break;
            case 1: text += static_cast<char16_t>(0x80 + random() % 0x780); break;
            case 2: {
                char16_t unit = static_cast<char16_t>(0x800 + random() % 0xF800);
                if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0x4E2D;
                text += unit;
                break;
            }
            default: {
                uint32_t offset = random() % 0x100000;
                text += static_cast<char16_t>(0xD800 | (offset >> 10));
                text += static_cast<char16_t>(0xDC00 | (offset & 0x3FF));
            }
        }
    };
    for (int round = 0; round < 2000; ++round) {
        std::u16string text;
        int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) character(text);
        Bytes utf8 = ToUtf8(text, 4 * 40);
        EXPECT_EQ(ToUtf16(utf8, 2 * 40), text);

        uint32_t room = random() % 30;
        std::u16string cut = ToUtf16(ToUtf8(text, room), 2 * 40);
        size_t position = 0;
        for (char16_t unit : cut) {
            position = text.find(unit, position);
            ASSERT_NE(position, std::u16string::npos);
            ++position;
        }
        if (!cut.empty()) {
            EXPECT_FALSE(cut.back() >= 0xD800 && cut.back() <= 0xDBFF);
        }
    }
}

}  // namespace
