#include "app/card_panel.h"

#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.h"
#include "tests/support/control_windows.h"
#include "text/text_buffer.h"

namespace {

using namespace app_test;

class CardPanel : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        MakeControlWindows();
    }
    // The list as the main window starts it.
    void Start() {
        RefreshCardDetails();
        RescanCards();
    }
};

TEST_F(CardPanel, NoCardShowsNothingAndDisablesTheButton) {
    LoadCatalogueOf({{4, 0x0120}});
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
    EXPECT_EQ(Shown(), (Details{u"Application", u"3", u"v1.1.2", u"v1.2.0", true, true, false}));
}

TEST_F(CardPanel, TheHighlightIsSetBeforeTheTextThatShowsIt) {
    LoadCatalogueOf({{4, 0x0120}, {5, 0x0100}});
    Plug(u"card1", TestCard().Type(4).Serial(417).Version(0x0112));
    Plug(u"card2", TestCard().Type(5).Serial(9).Version(0x0112));
    std::vector<bool> greenWhenSet;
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
    emulator::WatchMessages(nullptr);
}

TEST_F(CardPanel, WhatEachCardShows) {
    struct Case {
        const char* what;
        emulator::CardIdentity card;
        Details shown;
    };
    const TestCard b9 = TestCard().Type(4).Version(0x0112);  // a MorvB9 at v1.1.2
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
    EXPECT_EQ(CallsTo("SetWindowTextW"), 0u);
    EXPECT_EQ(CallsTo("EnableWindow"), 0u);
    EXPECT_EQ(Shown(), (Details{u"Application", u"3", u"v1.1.2", u"v1.2.0", true, true, false}));
}

// After an update the worker empties the list and its rows; the next rescan
// lists every card afresh and selects the one updated, by serial number.
TEST_F(CardPanel, TheCardToReselectIsFoundBySerialNumber) {
    struct Case {
        uint32_t reselect;
        int selected;
    };
    const Case cases[] = {{417, 1}, {9, 0}, {0, 0}, {12345, 0}};
    for (const Case& c : cases) {
        Restart();
        Plug(u"card1", TestCard().Type(5).Serial(9));
        Plug(u"card2", TestCard().Type(4).Serial(417));
        Plug(u"card3", TestCard().Type(4).Serial(0));
        reselectSerial = c.reselect;
        Start();
        EXPECT_EQ(Selected(), c.selected) << c.reselect;
        EXPECT_EQ(reselectSerial.load(), 0u);
    }
}

// Serial numbers need not be unique. Of the cards that report the one to
// reselect, the card at the updated card's path is the updated card; when
// none is there, a later match replaces an earlier one.
TEST_F(CardPanel, OfCardsSharingTheSerialTheOneAtTheUpdatedPathIsSelected) {
    struct Case {
        const char16_t* updatedAt;
        int selected;
    };
    const Case cases[] = {{u"card1", 0}, {u"card3", 2}, {u"elsewhere", 2}};
    for (const Case& c : cases) {
        Restart();
        Plug(u"card1", TestCard().Type(4).Serial(417));
        Plug(u"card2", TestCard().Type(5).Serial(9));
        Plug(u"card3", TestCard().Type(4).Serial(417));
        CardEntry updated{};
        std::u16string path = emulator::CardPath(c.updatedAt);
        std::copy(path.begin(), path.end(), updated.device.path);
        updated.info.serialNumber = 417;
        RememberCardToReselect(updated);
        Start();
        EXPECT_EQ(Selected(), c.selected) << std::string(path.begin(), path.end());
        EXPECT_EQ(reselectSerial.load(), 0u);
    }
}

TEST_F(CardPanel, ACardWithSerialZeroIsNeverReselected) {
    Plug(u"card1", TestCard().Type(5).Serial(9));
    Plug(u"card2", TestCard().Type(4).Serial(0));
    reselectSerial = 0;
    Start();
    EXPECT_EQ(Selected(), 0);
}

TEST_F(CardPanel, NothingHappensWhileAnUpdateRuns) {
    LoadCatalogueOf({{4, 0x0120}});
    Plug(u"card1", TestCard().Type(4).Serial(417));
    updateBusy = 1;
    reselectSerial = 417;
    emulator::ClearCallLog();
    RescanCards();
    RefreshCardDetails();
    EXPECT_TRUE(emulator::CallLog().empty());
    EXPECT_EQ(reselectSerial.load(), 417u);
    EXPECT_EQ(cardList.count, 0u);
    updateBusy = 0;
}

TEST_F(CardPanel, AFailedEnumerationLeavesListSelectionAndDetails) {
    LoadCatalogueOf({{4, 0x0120}});
    auto first = Plug(u"card1", TestCard().Type(4).Serial(417).Version(0x0112));
    Start();
    emulator::Unplug(first);
    Plug(u"card2", TestCard().Type(5).Serial(9));
    emulator::SetClassDevsFault(emulator::Fault{31});
    reselectSerial = 9;
    emulator::ClearCallLog();
    RescanCards();
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"MorvB9 (417)"});
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(CallsTo("SetWindowTextW"), 0u);
    EXPECT_EQ(reselectSerial.load(), 0u);
    EXPECT_EQ(Shown(), (Details{u"Application", u"3", u"v1.1.2", u"v1.2.0", true, true, false}));
}

TEST_F(CardPanel, EveryRescanReleasesItsDeviceSet) {
    Plug(u"card1", TestCard().Type(4).Serial(417));
    Start();
    RescanCards();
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
        if (asked || window != Window(ControlRow::CardCombo) || message != platform::CB_ADDSTRING) return;
        asked = true;
        Plug(u"card2", TestCard().Type(5).Serial(9));
        std::thread other([] { RescanCards(); });  // returns at once: it may not wait
        other.join();
        RescanCards();  // the same thread, from within: also left to the running one
    });
    Start();
    emulator::WatchMessages(nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"MorvB9 (417)", u"Morv44X (9)"}));
    EXPECT_EQ(cardList.count, 2u);
    EXPECT_EQ(Selected(), 0);
}

TEST_F(CardPanel, AfterShutdownTheListIsNotTouched) {
    Plug(u"card1", TestCard().Type(4).Serial(417));
    Start();
    ASSERT_EQ(cardList.count, 1u);
    shuttingDown = 1;
    emulator::ClearCallLog();
    RescanCards();
    RefreshCardDetails();
    EXPECT_EQ(CallsTo("SetupDiGetClassDevsW"), 0u);
    EXPECT_EQ(CallsTo("SetWindowTextW"), 0u);
    EXPECT_EQ(cardList.count, 1u);
}

}  // namespace
