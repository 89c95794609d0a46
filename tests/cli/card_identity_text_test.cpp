/*
 * Checks the text form of a card's identity, type:serial:id, in both directions, and the matching
 * of an id alone against a card. ShortForm and LongForm build the cards and Token writes one out;
 * the same text is then parsed into an empty card and compared with the first. A short-form card
 * carries its serial between the colons, while a long-form one leaves that place empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/card_identity_text.h"
#include "text/text_buffer.h"
#include "usb/same_card.h"

namespace {

// hexId needs at least 24 characters. They are stored as characters, not turned into values: '0'
// becomes the byte 0x30, and the terminator is not copied.
CardInfo ShortForm(uint8_t type, uint32_t serial, const char* hexId) {
    CardInfo info{};
    info.cardType = type;
    info.serialNumber = serial;
    for (int i = 0; i < 24; ++i) info.uniqueId[i] = static_cast<uint8_t>(hexId[i]);
    return info;
}

// Takes a std::string because an id may hold zero bytes, at which a C string would end. The serial
// stays 0.
CardInfo LongForm(uint8_t type, const std::string& id) {
    CardInfo info{};
    info.cardType = type;
    info.longForm = 1;
    for (int i = 0; i < 24; ++i) info.uniqueId[i] = static_cast<uint8_t>(id[i]);
    return info;
}

// The text is copied out by its length before storage goes out of scope, so no terminator is
// needed.
std::string Token(const CardInfo& info) {
    uint8_t storage[256];
    ByteBuffer line = BufferOver(storage);
    AppendIdentityToken(line, info);
    return std::string(reinterpret_cast<char*>(line.bytes), line.length);
}

// Widens char by char, which is right for ASCII only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(CardIdentityText, EveryIdentityIsWrittenSoThatItReadsBackAsTheSameCard) {
    const struct {
        CardInfo info;
        const char* written;
    } cases[] = {
        {ShortForm(1, 417, "0011223344556677889900AA"), "1:417:0011223344556677889900AA"},
        {ShortForm(9, 0, "000000000000000000000000"), "9:0:000000000000000000000000"},
        {ShortForm(255, 4294967295u, "FFFFFFFFFFFFFFFFFFFFFFFF"), "255:4294967295:FFFFFFFFFFFFFFFFFFFFFFFF"},
        {LongForm(4, "MMMMMMMMMMMMMMMMMMMMMMMM"), "4::MMMMMMMMMMMMMMMMMMMMMMMM"},
        {LongForm(4, "a:b'c\"d$e`f%g\\h;i&j|k<l>"), "4::a:b'c\"d$e`f%g\\h;i&j|k<l>"},
        // Blanks and bytes a person cannot type are written in hex.
        {LongForm(2, std::string(24, ' ')), "2::hex:202020202020202020202020202020202020202020202020"},
        {LongForm(2, std::string(24, '\0')), "2::hex:000000000000000000000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Token(c.info), c.written);
        CardInfo read{};
        // Asserted, since comparing a card that was not read would mean nothing.
        ASSERT_TRUE(ParseIdentityToken(Wide(c.written).c_str(), read)) << c.written;
        EXPECT_TRUE(SameCard(read, c.info)) << c.written;
        EXPECT_EQ(read.longForm, c.info.longForm) << c.written;
        EXPECT_EQ(read.serialNumber, c.info.serialNumber) << c.written;
    }
}

TEST(CardIdentityText, AnythingElseIsNoToken) {
    const char* const bad[] = {
        "",
        "1:417",
        "1417:0011223344556677889900AA",
        "256:417:0011223344556677889900AA",       // no such type byte
        "1:4294967296:0011223344556677889900AA",  // would wrap to serial 0
        "1:+417:0011223344556677889900AA",
        "1: 417:0011223344556677889900AA",
        "1:417:0011223344556677889900A",                        // 23 characters
        "1:417:0011223344556677889900AAB",                      // 25
        "1:417:MMMMMMMMMMMMMMMMMMMMMMMM",                       // a short form's id is hex
        "4::hex:4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D",  // printable: only written as is
        "4::hex:20202020202020202020202020202020202020202020202",
        "4::MMMM MMMMMMMMMMMMMMMMMMM",
    };
    for (const char* text : bad) {
        CardInfo read{};
        // No text in the table has type 7, so a type stored before the refusal would show.
        read.cardType = 7;
        EXPECT_FALSE(ParseIdentityToken(Wide(text).c_str(), read)) << text;
        EXPECT_EQ(read.cardType, 7) << "left untouched: " << text;
    }
}

TEST(CardIdentityText, AUniqueIdNamesOnlyItsCard) {
    CardInfo card = ShortForm(1, 417, "0011223344556677889900AA");
    EXPECT_TRUE(IsUniqueIdOf(u"0011223344556677889900AA", card));
    EXPECT_FALSE(IsUniqueIdOf(u"0011223344556677889900AB", card));
    EXPECT_FALSE(IsUniqueIdOf(u"0011223344556677", card));
    EXPECT_FALSE(IsUniqueIdOf(u"", card));
    // Zero bytes are not '0' characters: this id matches in its hex: form and not as 24 typed
    // zeros.
    CardInfo blank = LongForm(2, std::string(24, '\0'));
    EXPECT_TRUE(IsUniqueIdOf(u"hex:000000000000000000000000000000000000000000000000", blank));
    EXPECT_FALSE(IsUniqueIdOf(u"000000000000000000000000", blank));
}

}  // namespace
