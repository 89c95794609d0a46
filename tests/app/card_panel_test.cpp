/*
 * Drives the card panel through two calls: RescanCards brings the list and the combo's rows in
 * line with the cards plugged in, and RefreshCardDetails sets the texts, the highlight, the button
 * and the override flag for the selected row. The tests change the emulated devices with Plug,
 * Unplug and SwapCard, then read the result back through Rows, Selected and Shown. Nothing tells
 * the panel of a change by itself, so a test rescans after plugging and refreshes after selecting
 * a row. The busy and shutdown flags, shared with the program's other parts, turn both calls away.
 */
#include "app/card_panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "tests/support/control_windows.h"
#include "text/text_buffer.h"

namespace {

using namespace app_test;

// Runs without AppMain and its loop, so what the window would call on an event the tests call
// themselves.
class CardPanel : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        MakeControlWindows();
    }
    // The list as the main window starts it.
    void Start() {
        // Refreshed before the first rescan, so the panel already describes the empty selection
        // when the first card is found.
        RefreshCardDetails();
        RescanCards();
    }
};

TEST_F(CardPanel, NoCardShowsNothingAndDisablesTheButton) {
    LoadCatalogueOf({{4, 0x0120}});
    // The button and the override start out set, so their false below can only come from the
    // panel.
    emulator::SetWindowEnabledQuietly(Window(ControlRow::UpdateButton), true);
    overrideAllowed = 1;
    Start();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(Shown(), NoCardShown);
}

TEST_F(CardPanel, ACardIsListedSelectedAndDescribed) {
    LoadCatalogueOf({{4, 0x0120}});
    Plug(u"card1", TestCard().Type(4).Serial(417).Version(0x0112));
    Start();
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"MorvB9 (417)"});
    EXPECT_EQ(Selected(), 0);
    // 0x0112 reads as v1.1.2: the high byte, then the two hex digits of the low one. The image's
    // 0x0120 is higher, hence the green text.
    EXPECT_EQ(Shown(), (Details{u"Application", u"3", u"v1.1.2", u"v1.2.0", true, true, false}));
}

TEST_F(CardPanel, TheHighlightIsSetBeforeTheTextThatShowsIt) {
    LoadCatalogueOf({{4, 0x0120}, {5, 0x0100}});
    Plug(u"card1", TestCard().Type(4).Serial(417).Version(0x0112));
    Plug(u"card2", TestCard().Type(5).Serial(9).Version(0x0112));
    std::vector<bool> greenWhenSet;
    // Notes the flag at the moment the new text arrives. A flag set later would let the text be
    // painted in the colour of the card before.
    emulator::WatchMessages([&](platform::Handle window, uint32_t message, uintptr_t, intptr_t) {
        if (window == Window(ControlRow::AvailableValue) && message == platform::WM_SETTEXT) {
            greenWhenSet.push_back(
                HasAny(LoadShared(ControlTable[ControlRow::AvailableValue].flags), ControlFlags::OwnTextColor));
        }
    });
    Start();
    emulator::UserSelectsRow(Window(ControlRow::CardCombo), 1);
    RefreshCardDetails();  // as the window does on the selection change
    // Nothing selected at first, then the newer image, then none for type 5.
    EXPECT_EQ(greenWhenSet, (std::vector<bool>{false, true, false}));
    // The watcher refers to a local of this test, so it must go before the test ends.
    emulator::WatchMessages(nullptr);
}

TEST_F(CardPanel, WhatEachCardShows) {
    struct Case {
        const char* what;
        emulator::CardIdentity card;
        Details shown;
    };
    const TestCard b9 = TestCard().Type(4).Version(0x0112);  // a MorvB9 at v1.1.2
    // Green needs an image with a higher number than the card's, while the button needs only an
    // image of the card's type. Versions 0 and FFFF both read Invalid but still compare as
    // numbers: 0x0120 is above 0 and below 0xFFFF.
    const Case cases[] = {
        {"image of the same version", b9.Version(0x0120), {u"Application", u"3", u"v1.2.0", u"v1.2.0", false, true}},
        {"image older", b9.Version(0x0130), {u"Application", u"3", u"v1.3.0", u"v1.2.0", false, true}},
        {"version 0", b9.Version(0x0000), {u"Application", u"3", u"Invalid", u"v1.2.0", true, true}},
        {"version FFFF", b9.Version(0xFFFF), {u"Application", u"3", u"Invalid", u"v1.2.0", false, true}},
        {"bootloader", b9.InBootloader().Revision(7), {u"Bootloader", u"7", u"v1.1.2", u"v1.2.0", true, true}},
        {"mode 9", b9.Mode(9), {u"Unknown", u"3", u"v1.1.2", u"v1.2.0", true, true}},
        {"mode 0", b9.Mode(0), {u"Unknown", u"3", u"v1.1.2", u"v1.2.0", true, true}},
        {"no image", b9.Type(5), {u"Application", u"3", u"v1.1.2", u"(none)", false, false, true}},
    };
    for (const Case& c : cases) {
        Restart();
        // Two images fit type 4 and the newer must win over the one listed first; 0x0200 is higher
        // still but belongs to type 3.
        LoadCatalogueOf({{4, 0x0110}, {4, 0x0120}, {3, 0x0200}});
        Plug(u"card", c.card);
        Start();
        EXPECT_EQ(Shown(), c.shown) << c.what;
    }
}

TEST_F(CardPanel, DisplayNamesForKnownAndUnknownTypes) {
    struct Case {
        uint8_t cardType;
        uint32_t serial;
        std::u16string row;
    };
    const Case cases[] = {
        {4, 417, u"MorvB9 (417)"},  {2, 4294967295u, u"Morvane T2 / T4 / T6 (4294967295)"},
        {9, 0, u"MorvA7 Mk3 (0)"},  {UnknownCardType, 12, u"Morvane ??? (12)"},
        {0, 7, u"Morvane ??? (7)"},
    };
    int instance = 0;
    for (const Case& c : cases)
        Plug(u"card" + std::u16string(1, char16_t(u'a' + instance++)), TestCard().Type(c.cardType).Serial(c.serial));
    Start();
    std::vector<std::u16string> expected;
    for (const Case& c : cases) expected.push_back(c.row);
    EXPECT_EQ(Rows(), expected);

    // The name is built as UTF-8 first.
    uint8_t bytes[64];
    ByteBuffer name = BufferOver(bytes);
    FormatCardName(CardInfo{CardMode::Application, 4, 0, 0, 0, 0, 0, 417, 0, {}, 0}, name);
    EXPECT_EQ(std::string(name.bytes, name.bytes + name.length), "MorvB9 (417)");
}

// The selection is row 0 before and after, yet another card: the details must follow the card and
// not the row number.
TEST_F(CardPanel, AnUnpluggedSelectedCardGivesWayToTheFirstRow) {
    LoadCatalogueOf({{4, 0x0120}});
    auto first = Plug(u"card1", TestCard().Type(4).Serial(417).Version(0x0112));
    Plug(u"card2", TestCard().Type(5).Serial(9).Version(0x0101).InBootloader());
    Start();
    ASSERT_EQ(Selected(), 0);
    emulator::Unplug(first);
    RescanCards();
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"Morv44X (9)"});
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Shown(), (Details{u"Bootloader", u"3", u"v1.0.1", u"(none)", false, false, true}));
}

TEST_F(CardPanel, RemovingARowAboveKeepsTheSameCardSelected) {
    LoadCatalogueOf({{4, 0x0120}});
    auto first = Plug(u"card1", TestCard().Type(5).Serial(9));
    Plug(u"card2", TestCard().Type(4).Serial(417).Version(0x0112));
    Start();
    emulator::UserSelectsRow(Window(ControlRow::CardCombo), 1);
    RefreshCardDetails();
    emulator::Unplug(first);
    RescanCards();
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"MorvB9 (417)"});
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Shown(), (Details{u"Application", u"3", u"v1.1.2", u"v1.2.0", true, true, false}));
}

TEST_F(CardPanel, ACardPluggedInBelowTheSelectionChangesOnlyTheList) {
    LoadCatalogueOf({{4, 0x0120}});
    Plug(u"card1", TestCard().Type(4).Serial(417).Version(0x0112));
    Start();
    Plug(u"card2", TestCard().Type(5).Serial(9));
    emulator::ClearCallLog();
    RescanCards();
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"MorvB9 (417)", u"Morv44X (9)"}));
    EXPECT_EQ(Selected(), 0);
    // The selected card is the same, so its texts and its button are not set again.
    EXPECT_EQ(CallsTo("SetWindowTextW"), 0u);
    EXPECT_EQ(CallsTo("EnableWindow"), 0u);
    EXPECT_EQ(Shown(), (Details{u"Application", u"3", u"v1.1.2", u"v1.2.0", true, true, false}));
}

// Three cards, each telling its details apart by its revision, one of them
// selected; rows go away and the selection must follow its card.
TEST_F(CardPanel, UnpluggingKeepsTheSelectedCardSelectedWhileItIsThere) {
    struct Case {
        const char* what;
        int cards;
        int selected;
        std::vector<int> unplugged;
        int selectedAfter;  // a row of the list that is left
        int shownCard;      // the card whose details are shown, by its number
    };
    const Case cases[] = {
        {"a row above", 3, 2, {0}, 1, 2},
        {"two rows above", 3, 2, {0, 1}, 0, 2},
        {"a row below", 3, 1, {2}, 1, 1},
        {"the selected row", 3, 1, {1}, 0, 0},
        // The second removal is reported at the row that was selected when
        // the rescan began, but by then it is the row below the selection.
        {"a row above and the last", 4, 2, {0, 3}, 1, 2},
    };
    for (const Case& c : cases) {
        Restart();
        LoadCatalogueOf({{4, 0x0120}});
        std::vector<emulator::DeviceId> cards;
        for (int i = 0; i < c.cards; ++i) {
            // Card number i has serial 100 + i and revision 10 + i, so card 2 is the row MorvB9
            // (102) with revision 12 and can be recognised wherever it moves.
            cards.push_back(Plug(u"card" + std::u16string(1, char16_t(u'0' + i)),
                                 TestCard().Type(4).Serial(100 + i).Revision(uint8_t(10 + i))));
        }
        Start();
        emulator::UserSelectsRow(Window(ControlRow::CardCombo), c.selected);
        RefreshCardDetails();
        // The numbers are rows of the first listing. The cards go before a single rescan, which
        // has to deal with the removals together.
        for (int row : c.unplugged) emulator::Unplug(cards[row]);
        RescanCards();
        EXPECT_EQ(Rows().size(), size_t(c.cards) - c.unplugged.size()) << c.what;
        EXPECT_EQ(Selected(), c.selectedAfter) << c.what;
        std::u16string shownRevision = u"1" + std::u16string(1, char16_t(u'0' + c.shownCard));
        EXPECT_EQ(Text(ControlRow::RevisionValue), shownRevision) << c.what;
        EXPECT_EQ(Rows()[size_t(c.selectedAfter)],
                  u"MorvB9 (10" + std::u16string(1, char16_t(u'0' + c.shownCard)) + u")")
            << c.what;
    }
}

// After an update the worker empties the list and its rows; the next rescan
// lists every card afresh and selects the card updated: that card by its
// identity, at the path it was updated at when it is there, else the last
// row where it answered, else the first row.
TEST_F(CardPanel, TheUpdatedCardIsSelectedAgainByItsIdentity) {
    const TestCard b9 = TestCard().Type(4);
    // These cards share type and serial, so only the unique text tells them apart.
    auto longForm = [&](char text) { return b9.AnswerLength(36).UniqueText(text); };
    struct Case {
        const char* what;
        std::vector<TestCard> cards;  // plugged in as card0, card1, ...
        int updated;
        // What changed during the update, on the cards by number.
        std::function<void(std::vector<emulator::DeviceId>&)> meanwhile;
        int selected;
    };
    auto nothing = [](std::vector<emulator::DeviceId>&) {};
    // With one serial in rows 0, 2 and 3 and card 3 gone, rows 0 and 2 match and the later, 2,
    // wins. A card at the old path counts only with the same identity: another unique text, or the
    // same serial on another type, does not, and with no match left row 0 is selected.
    const Case cases[] = {
        {"long form, the second", {longForm('A'), longForm('B')}, 1, nothing, 1},
        {"long form, the first", {longForm('A'), longForm('B')}, 0, nothing, 0},
        {"serial 0", {b9.Type(5).Serial(9), b9.Serial(417), b9.Serial(0)}, 2, nothing, 2},
        {"by serial", {b9.Type(5).Serial(9), b9.Serial(417), b9.Serial(0)}, 1, nothing, 1},
        {"one serial, at the path: the first", {b9, b9.Type(5).Serial(9), b9}, 0, nothing, 0},
        {"one serial, at the path: the last", {b9, b9.Type(5).Serial(9), b9}, 2, nothing, 2},
        {"one serial, the path gone: the later match",
         {b9, b9.Type(5).Serial(9), b9, b9},
         3,
         [](std::vector<emulator::DeviceId>& cards) { emulator::Unplug(cards[3]); },
         2},
        {"another card at the path, the updated one elsewhere",
         {longForm('A'), longForm('B')},
         1,
         [&](std::vector<emulator::DeviceId>& cards) {
             emulator::SwapCard(cards[1], longForm('C'));
             // Card B now sits at a new path, listed third, so the row expected is 2 although row
             // 1 has the path it was updated at.
             cards.push_back(Plug(u"card2", longForm('B')));
         },
         2},
        {"another card at the path, the updated one gone",
         {longForm('A'), longForm('B')},
         1,
         [&](std::vector<emulator::DeviceId>& cards) { emulator::SwapCard(cards[1], longForm('C')); },
         0},
        {"another model with its serial at the path, the updated one gone",
         {b9.Type(5).Serial(9), b9.Serial(417)},
         1,
         [&](std::vector<emulator::DeviceId>& cards) { emulator::SwapCard(cards[1], b9.Type(1).Serial(417)); },
         0},
        {"the updated one gone",
         {b9.Type(5).Serial(9), b9.Serial(417)},
         1,
         [](std::vector<emulator::DeviceId>& cards) { emulator::Unplug(cards[1]); },
         0},
    };
    for (const Case& c : cases) {
        Restart();
        std::vector<emulator::DeviceId> cards;
        for (size_t i = 0; i < c.cards.size(); ++i) {
            cards.push_back(Plug(u"card" + std::u16string(1, char16_t(u'0' + i)), c.cards[i]));
        }
        Start();
        // As the worker leaves the panel: the card recorded as it was listed,
        // then the list and its rows emptied.
        RememberCardToReselect(cardList.items[c.updated]);
        // Row n of the combo stands for item n of the list, so the two are emptied together.
        cardList.count = 0;
        platform::SendMessageW(Window(ControlRow::CardCombo), platform::CB_RESETCONTENT, 0, 0);
        c.meanwhile(cards);
        RescanCards();
        EXPECT_EQ(Selected(), c.selected) << c.what;
        // One rescan uses the record up, whether or not it found the card, so a later rescan
        // cannot move the selection for it.
        EXPECT_FALSE(CardToReselectPending()) << c.what;
    }
}

TEST_F(CardPanel, NothingHappensWhileAnUpdateRuns) {
    LoadCatalogueOf({{4, 0x0120}});
    Plug(u"card1", TestCard().Type(4).Serial(417));
    updateBusy = 1;
    // An empty entry will do, as only whether a record is pending matters here.
    RememberCardToReselect(CardEntry{});
    emulator::ClearCallLog();
    RescanCards();
    RefreshCardDetails();
    EXPECT_TRUE(emulator::CallLog().empty());
    // A rescan turned away by the busy flag must keep the record for the one that follows the
    // update.
    EXPECT_TRUE(CardToReselectPending());
    EXPECT_EQ(cardList.count, 0u);
    updateBusy = 0;
}

TEST_F(CardPanel, AFailedEnumerationLeavesListSelectionAndDetails) {
    LoadCatalogueOf({{4, 0x0120}});
    auto first = Plug(u"card1", TestCard().Type(4).Serial(417).Version(0x0112));
    Start();
    emulator::Unplug(first);
    Plug(u"card2", TestCard().Type(5).Serial(9));
    // The cards have changed, but the scan fails before it sees a device. Taking that for an empty
    // scan would remove card1 from the list though nothing is known about it.
    emulator::SetClassDevsFault(emulator::Fault{31});
    RememberCardToReselect(CardEntry{});
    emulator::ClearCallLog();
    RescanCards();
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"MorvB9 (417)"});
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(CallsTo("SetWindowTextW"), 0u);
    // Unlike a rescan during an update, a failed one drops the record.
    EXPECT_FALSE(CardToReselectPending());
    EXPECT_EQ(Shown(), (Details{u"Application", u"3", u"v1.1.2", u"v1.2.0", true, true, false}));
}

TEST_F(CardPanel, EveryRescanReleasesItsDeviceSet) {
    Plug(u"card1", TestCard().Type(4).Serial(417));
    Start();
    RescanCards();
    // One device set for the rescan in Start and one for the next.
    EXPECT_EQ(CallsTo("SetupDiGetClassDevsW"), 2u);
    EXPECT_EQ(CallsTo("SetupDiDestroyDeviceInfoList"), 2u);
}

// The update worker's closing rescan runs on its own thread and sends its
// messages to the window's thread. A rescan asked for meanwhile, from either
// thread, must neither wait for it nor overlap it, and must not be lost.
TEST_F(CardPanel, ARescanAskedForDuringAnotherIsCarriedOutAfterIt) {
    Plug(u"card1", TestCard().Type(4).Serial(417));
    bool asked = false;
    emulator::WatchMessages([&](platform::Handle window, uint32_t message, uintptr_t, intptr_t) {
        // Acts on the first added row only; the row for card2 would otherwise start it again.
        if (asked || window != Window(ControlRow::CardCombo) || message != platform::CB_ADDSTRING) return;
        asked = true;
        Plug(u"card2", TestCard().Type(5).Serial(9));
        std::thread other([] { RescanCards(); });  // returns at once: it may not wait
        // Were the other thread to wait for the running rescan, this join would never return, as
        // that rescan is held up in this very callback.
        other.join();
        RescanCards();  // the same thread, from within: also left to the running one
    });
    Start();
    emulator::WatchMessages(nullptr);
    // Card2 is listed once, although two rescans were asked for.
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"MorvB9 (417)", u"Morv44X (9)"}));
    EXPECT_EQ(cardList.count, 2u);
    EXPECT_EQ(Selected(), 0);
}

TEST_F(CardPanel, AfterShutdownTheListIsNotTouched) {
    Plug(u"card1", TestCard().Type(4).Serial(417));
    Start();
    ASSERT_EQ(cardList.count, 1u);
    // The list still has its card here, so it is the flag that stops the rescan and not an empty
    // list.
    shuttingDown = 1;
    emulator::ClearCallLog();
    RescanCards();
    RefreshCardDetails();
    EXPECT_EQ(CallsTo("SetupDiGetClassDevsW"), 0u);
    EXPECT_EQ(CallsTo("SetWindowTextW"), 0u);
    EXPECT_EQ(cardList.count, 1u);
}

}  // namespace
