/*
 * Checks that text written into fixed-capacity buffers is cut to the room left, without
 * overflowing or ending on the first half of a surrogate pair, and covers decimal, version and hex
 * output as well. Table-driven tests build a fresh buffer for each row, run one operation and
 * compare the counted units with the expected text. Several then check that the element just past
 * the capacity still holds its marker.
 */
#include "text/text_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/text_helpers.h"
#include "text/version_text.h"

namespace {

// A buffer over a vector filled with a marker, so writes beyond the text show.
struct Buffer {
    explicit Buffer(uint32_t capacity, std::u16string initial = u"")
        : storage(capacity + 1, u'#'), buffer{storage.data(), 0, capacity} {
        Assign(buffer, SliceOf(initial));
    }
    // Must stay declared before the buffer: members are initialised in this order, and the buffer
    // takes its pointer from here.
    std::u16string storage;
    TextBuffer buffer;
    std::u16string Text() const { return ToString(buffer); }
};

TEST(TextBufferCut, AssignKeepsSurrogatePairsWhole) {
    struct Case {
        char16_t unitAt63;
        uint32_t expectedLength;
    } cases[] = {{0xD800, 63}, {0xDBFF, 63}, {0xDC00, 64}, {0xDFFF, 64}, {u'a', 64}, {0xD7FF, 64}};
    // With 70 units going into 64, index 63 is the last one copied. A high surrogate there (0xD800
    // to 0xDBFF) would be parted from its low half, so it is dropped and the length is 63; a low
    // one stays, giving 64.
    for (const Case& c : cases) {
        std::u16string slice(70, u'x');
        slice[63] = c.unitAt63;
        Buffer b(64);
        Assign(b.buffer, SliceOf(slice));
        EXPECT_EQ(b.buffer.length, c.expectedLength) << std::hex << c.unitAt63;
        EXPECT_EQ(b.Text(), slice.substr(0, c.expectedLength));
    }
}

TEST(TextBufferCut, OnlyTheLastCopiedUnitIsExamined) {
    // An unpaired surrogate elsewhere is copied as it is.
    std::u16string slice = u"a\xDC00" u"b\xD800" u"cd";
    // Five of the six units fit, so the last one copied is 'c'; the lone 0xD800 just before it
    // passes through.
    Buffer b(5);
    Assign(b.buffer, SliceOf(slice));
    EXPECT_EQ(b.Text(), slice.substr(0, 5));
}

TEST(TextBufferCut, AppendCutsToTheRoom) {
    struct Case {
        std::u16string initial, appended, expected;
        uint32_t capacity;
    } cases[] = {
        {u"ab", u"cdef", u"abcd", 4},
        {u"ab", u"c\xD83D\xDE00", u"abc", 4},       // pair would be split: its high half stays out
        {u"ab", u"\xD83D\xDE00", u"ab\xD83D\xDE00", 4},  // fits whole
        {u"abcd", u"e", u"abcd", 4},                 // full buffer takes nothing
        {u"", u"", u"", 0},
    };
    for (const Case& c : cases) {
        Buffer b(c.capacity, c.initial);
        Append(b.buffer, SliceOf(c.appended));
        EXPECT_EQ(b.Text(), c.expected);
        EXPECT_EQ(b.storage[c.capacity], u'#');
    }
}

TEST(TextBufferCut, AssignReplacesWithoutLookingAtTheOldText) {
    Buffer b(8, u"old text");
    Assign(b.buffer, Literal(u""));
    EXPECT_EQ(b.Text(), u"");
    Assign(b.buffer, Literal(u"new"));
    EXPECT_EQ(b.Text(), u"new");
}

TEST(TextBufferPush, StopsAtCapacity) {
    Buffer b(2);
    Push(b.buffer, u'a');
    Push(b.buffer, u'b');
    Push(b.buffer, u'c');
    EXPECT_EQ(b.Text(), u"ab");
    EXPECT_EQ(b.storage[2], u'#');
}

TEST(TextBufferDecimal, WritesNumbersAndKeepsLeadingDigits) {
    struct Case {
        bool isSigned;
        // Wide enough for both ranges, so one table serves both functions; the casts below lose
        // nothing.
        int64_t value;
        uint32_t room;
        std::u16string expected;
    } cases[] = {
        {true, 0, 20, u"0"},
        {true, -7, 20, u"-7"},
        {true, -2147483647 - 1, 20, u"-2147483648"},
        {true, 2147483647, 20, u"2147483647"},
        {false, 4294967295u, 20, u"4294967295"},
        {false, 0, 20, u"0"},
        {false, 987, 2, u"98"},
        {true, -12, 1, u"-"},
        {true, -12, 2, u"-1"},
        {true, 5, 0, u""},
        {false, 4294967295u, 10, u"4294967295"},
        {false, 4294967295u, 9, u"429496729"},
    };
    for (const Case& c : cases) {
        // The prefix takes three units, leaving exactly the row's room. 987 with room 2 gives
        // "98": digits are lost from the end, not the front, and a minus sign uses up room too.
        Buffer b(3 + c.room, u"ab:");
        if (c.isSigned) {
            AppendSigned(b.buffer, static_cast<int32_t>(c.value));
        } else {
            AppendUnsigned(b.buffer, static_cast<uint32_t>(c.value));
        }
        EXPECT_EQ(b.Text(), u"ab:" + c.expected) << c.value << " room " << c.room;
        EXPECT_EQ(b.storage[3 + c.room], u'#');
    }
}

TEST(ByteBufferDecimal, KeepsLeadingDigits) {
    struct Case {
        uint32_t value, room;
        std::string expected;
    } cases[] = {{987, 2, "98"}, {987, 3, "987"}, {0, 1, "0"}, {4294967295u, 10, "4294967295"}, {12, 0, ""}};
    for (const Case& c : cases) {
        std::vector<uint8_t> storage(c.room + 1, '#');
        ByteBuffer b{storage.data(), 0, c.room};
        AppendUnsigned(b, c.value);
        EXPECT_EQ(std::string(b.bytes, b.bytes + b.length), c.expected);
        EXPECT_EQ(storage[c.room], '#');
    }
}

TEST(TextBufferTerminate, WritesZeroOnlyWhenThereIsRoom) {
    Buffer full(3, u"abc");
    // The zero would go at index 3, past the capacity, so it is refused and the marker survives.
    EXPECT_FALSE(Terminate(full.buffer));
    EXPECT_EQ(full.storage[3], u'#');
    EXPECT_EQ(full.buffer.length, 3u);

    Buffer roomy(4, u"abc");
    EXPECT_TRUE(Terminate(roomy.buffer));
    EXPECT_EQ(roomy.storage[3], 0);
    // The zero is not counted in the length, which is why the next append starts on top of it.
    EXPECT_EQ(roomy.buffer.length, 3u);
    Append(roomy.buffer, Literal(u"d"));  // overwrites the 0
    EXPECT_EQ(roomy.Text(), u"abcd");
}

TEST(FormatVersionText, GivesMajorMinorPatchOrInvalid) {
    struct Case {
        uint16_t version;
        std::u16string expected;
    } cases[] = {
        {0, u"Invalid"},         {0xFFFF, u"Invalid"},    {0x0001, u"v0.0.1"},  {0xFF00, u"v255.0.0"},
        {0xFFFE, u"v255.15.14"}, {0x0123, u"v1.2.3"},     {0x1A2B, u"v26.2.11"}, {0x00FF, u"v0.15.15"},
        {0x01AF, u"v1.10.15"},   {0x0121, u"v1.2.1"},
    };
    for (const Case& c : cases) {
        // Starts with other text to show that the version replaces it. The high byte is the major
        // number and the two low nibbles are minor and patch: 0x1A2B gives 26, 2 and 11.
        Buffer b(16, u"previous text");
        FormatVersion(b.buffer, c.version);
        EXPECT_EQ(b.Text(), c.expected) << std::hex << c.version;
    }
}

TEST(HexDigitTable, IsUpperCase) {
    // Takes exactly 16 units, so the table needs no terminator.
    EXPECT_EQ(std::u16string(HexDigits, 16), u"0123456789ABCDEF");
}

TEST(SliceOfZeroTerminated, CountsUnitsBeforeTheZero) {
    EXPECT_EQ(SliceOf(u"abc").length, 3u);
    EXPECT_EQ(SliceOf(static_cast<const char16_t*>(u"")).length, 0u);
    // A null pointer counts as empty text.
    EXPECT_EQ(SliceOf(static_cast<const char16_t*>(nullptr)).length, 0u);
}

}  // namespace
