// The one way a test describes an emulated card: the emulator's identity
// record with a default for every field and a named setter for those tests
// choose, so that no call site can mistake a serial number for a version.
//
//   TestCard()                               a MorvA7 (type 1), serial 417, in its
//                                            application, running v1.1.0 (older than
//                                            its built-in image), hardware revision 3,
//                                            answering in the 28-byte form
//   TestCard().Type(4).Serial(9).InBootloader()
//   TestCard().Version(0x0121).AnswerLength(36).UniqueText('M')
//
// A TestCard is a CardIdentity, so it goes wherever one is wanted
// (emulator::AddCard, SwapCard, returnsAs, the Linux testbed), and the fields
// no setter names (uniqueId, extensionWord, ...) are set directly.
#pragma once

#include <cstdint>
#include <type_traits>

#include "emulator/cards/cards.h"

// A card type that names no model: one past the highest type
// usb/card_model_name.cpp names. Kept apart from that table on purpose, and
// checked against it (tests/usb/card_model_name_test.cpp): once a model is
// named for this type that test fails, so "unknown" cannot quietly become a
// known card.
constexpr uint8_t UnknownCardType = 11;

struct TestCard : emulator::CardIdentity {
    TestCard() {
        mode = 1;  // application
        cardType = 1;
        firmwareVersion = 0x0110;
        hardwareRevision = 3;
        serialNumber = 417;
    }
    // Another card like this one: the same identity, to change a field of.
    explicit TestCard(const emulator::CardIdentity& identity) : emulator::CardIdentity(identity) {}

    TestCard Type(uint8_t type) const { return With(&TestCard::cardType, type); }
    TestCard Serial(uint32_t serial) const { return With(&TestCard::serialNumber, serial); }
    TestCard Version(uint16_t version) const { return With(&TestCard::firmwareVersion, version); }
    TestCard Revision(uint8_t revision) const { return With(&TestCard::hardwareRevision, revision); }
    TestCard InApplication() const { return With(&TestCard::mode, uint8_t{1}); }
    TestCard InBootloader() const { return With(&TestCard::mode, uint8_t{2}); }
    // Any mode: a CardMode, or a byte that is no mode at all.
    template <typename ModeValue>
    TestCard Mode(ModeValue value) const {
        static_assert(std::is_integral_v<ModeValue> || std::is_enum_v<ModeValue>);
        return With(&TestCard::mode, static_cast<uint8_t>(value));
    }
    // 28, 34 or 36 bytes; any other length is an answer of no form.
    TestCard AnswerLength(uint32_t length) const { return With(&TestCard::answerLength, length); }
    // The 24 characters of the 36-byte form, all `character`.
    TestCard UniqueText(char character) const {
        TestCard card = *this;
        card.uniqueText.fill(static_cast<uint8_t>(character));
        return card;
    }

  private:
    template <typename Field, typename Value>
    TestCard With(Field emulator::CardIdentity::*field, Value value) const {
        TestCard card = *this;
        card.*field = value;
        return card;
    }
};
