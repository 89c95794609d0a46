// The one fixture for tests against the emulated platform: every test starts
// from a clean emulator and, once the threads it started have ended, must
// have left nothing behind: no handle open, no WinUSB handle outliving the
// file it was made from, no block of the process heap and no split command
// line still held.
//
// Its variants each add one thing to set up, and what to give back before
// those checks run:
//   EmulatorTest      the emulator alone; several cards are plugged in with
//                     Plug(name, card)                          (this header)
//   OneCardTest       one card, at `path`                       (this header)
//   CatalogueTest     the firmware catalogue: built in, or of chosen images
//                                           (tests/support/catalogue_fixture.h)
//   WindowTest        the user-interface state and the card list, and the
//                     main window's controls when a test asks for them
//                                              (tests/support/window_fixture.h)
// A test folder's own fixture is one of these with that folder's helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "emulator/cards/cards.h"
#include "emulator/console/console.h"
#include "emulator/emulator.h"
#include "tests/support/test_card.h"

// A card plugged in under CardPath(name); cards are enumerated in the order
// they were plugged in.
inline emulator::DeviceId Plug(const std::u16string& name, const emulator::CardIdentity& card = TestCard()) {
    return emulator::AddCard(emulator::CardPath(name), card);
}

// How many calls of the seam the log holds of `function`.
inline size_t CallsTo(const std::string& function) {
    size_t count = 0;
    for (const std::string& name : emulator::CallNames()) count += name == function;
    return count;
}

class EmulatorTest : public ::testing::Test {
  protected:
    void SetUp() override { emulator::Reset(); }

    void TearDown() override {
        emulator::JoinThreads();
        Release();
        EXPECT_EQ(emulator::HandlesHeld(), 0u) << "a handle was left open";
        EXPECT_EQ(emulator::ReleaseOrderViolations(), 0u) << "a file was closed before its WinUSB handle";
        EXPECT_EQ(emulator::HeapBlocksHeld(), 0u) << "a heap block was left behind";
        EXPECT_EQ(emulator::ArgumentBlocksHeld(), 0u) << "the split command line was not freed";
        // Nothing a test set up (a hook, a watcher, a card) outlives it.
        emulator::Reset();
    }

    // Gives back what the code under test still holds on the emulated heap,
    // before the checks; each variant adds what it set up.
    virtual void Release() {}

    // A fresh start inside one test, for tables of cases: what the last case
    // left behind is checked first.
    void Restart() {
        TearDown();
        SetUp();
    }
};

// One card, which each test plugs in at `path` with the identity it needs.
class OneCardTest : public EmulatorTest {
  protected:
    emulator::DeviceId PlugCard(const emulator::CardIdentity& card = TestCard()) {
        return emulator::AddCard(path, card);
    }
    const std::u16string path = emulator::CardPath(u"card1");
};
