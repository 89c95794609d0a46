#include "usb/card_model_name.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_card.h"

namespace {

std::string NameOf(uint32_t type) {
    ByteSlice name = CardModelName(static_cast<CardType>(type));
    return std::string(name.bytes, name.bytes + name.length);
}

// The tests' unknown card type must stay unknown: every type from 1 up to it
// names a model, it and every type above it none. A model named for it, or
// beyond it, fails here: move UnknownCardType past the highest type named.
TEST(CardModelNames, TheTestsUnknownTypeIsOnePastTheHighestNamed) {
    EXPECT_EQ(NameOf(0), "Morvane ???");
    for (uint32_t type = 1; type < UnknownCardType; ++type) EXPECT_NE(NameOf(type), "Morvane ???") << type;
    for (uint32_t type = UnknownCardType; type <= 255; ++type) EXPECT_EQ(NameOf(type), "Morvane ???") << type;
}

}  // namespace
