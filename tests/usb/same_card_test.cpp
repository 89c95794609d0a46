#include "usb/same_card.h"

#include <gtest/gtest.h>

#include <vector>

#include "emulator/cards/cards.h"
#include "tests/support/test_card.h"
#include "usb/identity.h"

namespace {

// What the host makes of the card's answer, as every caller of the rule has it.
CardInfo Decoded(const TestCard& card) {
    std::vector<uint8_t> answer = emulator::IdentityAnswer(card);
    CardInfo info{};
    EXPECT_TRUE(DecodeIdentity(answer.data(), static_cast<uint32_t>(answer.size()), info));
    return info;
}

// A short-form card whose 12 id bytes differ from each other, so that every
// one of the 24 characters they are written as can be changed alone.
TestCard Pressed() {
    TestCard card = TestCard().Type(4).Serial(417);
    const uint8_t id[12] = {0x0A, 0xF5, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x5A};
    std::copy(id, id + 12, card.uniqueId.begin());
    return card;
}

// The same card's id as a long form carries it: the 24 characters the short
// form is decoded into.
TestCard LongFormOf(const TestCard& card) {
    TestCard longForm = card.AnswerLength(LongIdentityLength);
    CardInfo shortInfo = Decoded(card);
    std::copy(shortInfo.uniqueId, shortInfo.uniqueId + UniqueIdLength, longForm.uniqueText.begin());
    return longForm;
}

TestCard WithIdByte(const TestCard& card, size_t at, uint8_t value) {
    TestCard changed = card;
    changed.uniqueId[at] = value;
    return changed;
}

TestCard WithIdCharacter(const TestCard& card, size_t at, char value) {
    TestCard changed = card;
    changed.uniqueText[at] = static_cast<uint8_t>(value);
    return changed;
}

TEST(SameCard, IsTheTypeTheWholeUniqueIdAndTheSerialWhereBothCarryOne) {
    const TestCard pressed = Pressed();
    const TestCard pressedLong = LongFormOf(pressed);
    struct Case {
        const char* what;
        TestCard reference;
        TestCard answer;
        bool same;
    } cases[] = {
        {"28 bytes, itself", pressed, pressed, true},
        {"28 bytes, itself after a restart and an update", pressed, pressed.InBootloader().Version(0x0121).Revision(9),
         true},
        {"28 and 34 bytes, itself", pressed, pressed.AnswerLength(ExtendedIdentityLength), true},
        {"34 bytes, itself", pressed.AnswerLength(ExtendedIdentityLength), pressed.AnswerLength(ExtendedIdentityLength),
         true},
        {"28 bytes, another serial", pressed, pressed.Serial(999), false},
        {"34 and 28 bytes, another serial", pressed.AnswerLength(ExtendedIdentityLength), pressed.Serial(418), false},
        {"28 bytes, another type", pressed, pressed.Type(5), false},
        // The first character is the high digit of the first byte, the last
        // the low digit of the last.
        {"28 bytes, the id's first character differs", pressed, WithIdByte(pressed, 0, 0x1A), false},
        {"28 bytes, the id's last character differs", pressed, WithIdByte(pressed, 11, 0x5B), false},
        {"28 bytes, the id's 13th character differs", pressed, WithIdByte(pressed, 6, 0x77), false},
        {"28 bytes, another id, the same serial", pressed, WithIdByte(pressed, 3, 0x42), false},
        // No serial on one side: the type and the id decide.
        {"36 and 28 bytes, the same id text", pressedLong, pressed, true},
        {"28 and 36 bytes, the same id text", pressed, pressedLong, true},
        {"36 and 28 bytes, the same id text, any serial", pressedLong, pressed.Serial(999), true},
        {"36 and 28 bytes, another type", pressedLong, pressed.Type(5), false},
        {"36 and 28 bytes, the id's first character differs", WithIdCharacter(pressedLong, 0, '1'), pressed, false},
        {"36 and 28 bytes, the id's last character differs", WithIdCharacter(pressedLong, 23, 'B'), pressed, false},
        {"36 and 28 bytes, the id in lower case", WithIdCharacter(pressedLong, 1, 'a'), pressed, false},
        {"36 bytes, itself", pressedLong, pressedLong.InBootloader(), true},
        {"36 bytes, the id's first character differs", pressedLong, WithIdCharacter(pressedLong, 0, 'Z'), false},
        {"36 bytes, the id's last character differs", pressedLong, WithIdCharacter(pressedLong, 23, 'Z'), false},
        {"36 bytes, another type", pressedLong, pressedLong.Type(5), false},
        // What the rule cannot tell apart: nothing in these answers differs.
        {"36 bytes, two blank ids of one type", pressed.AnswerLength(36).UniqueText(' '),
         pressed.AnswerLength(36).UniqueText(' ').Version(0x0200), true},
        {"36 bytes, two all-zero ids of one type", pressed.AnswerLength(36).UniqueText('\0'),
         pressed.AnswerLength(36).UniqueText('\0'), true},
        {"36 bytes, a blank id and an all-zero one", pressed.AnswerLength(36).UniqueText(' '),
         pressed.AnswerLength(36).UniqueText('\0'), false},
    };
    for (const Case& c : cases) {
        CardInfo reference = Decoded(c.reference);
        CardInfo answer = Decoded(c.answer);
        EXPECT_EQ(SameCard(reference, answer), c.same) << c.what;
        EXPECT_EQ(SameCard(answer, reference), c.same) << c.what << ", the other way round";
    }
}

// Why an update keeps one reference and never takes a later answer for it: a
// long form that matches the pressed card matches other cards too, so "the
// same as the last answer" drifts away from the card that was pressed.
TEST(SameCard, ALongFormBetweenShortFormsIsNoBridgeToAnotherCard) {
    CardInfo pressed = Decoded(Pressed());
    CardInfo bootloader = Decoded(LongFormOf(Pressed()).InBootloader());
    CardInfo other = Decoded(Pressed().Serial(999));
    EXPECT_TRUE(SameCard(pressed, bootloader));
    EXPECT_TRUE(SameCard(bootloader, other));
    EXPECT_FALSE(SameCard(pressed, other));
}

}  // namespace
