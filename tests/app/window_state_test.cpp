#include "app/window_state.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/controls.h"

namespace {

std::u16string Text(const char16_t* text) { return text != nullptr ? text : u"(absent)"; }

TEST(ControlTable, LabelsAndValuesFormTwoAlignedColumnsOfTwentyPixelStrips) {
    const ControlRow labels[] = {ControlRow::ModeLabel, ControlRow::RevisionLabel, ControlRow::CurrentLabel,
                                 ControlRow::AvailableLabel};
    const ControlRow values[] = {ControlRow::ModeValue, ControlRow::RevisionValue, ControlRow::CurrentValue,
                                 ControlRow::AvailableValue};
    for (int i = 0; i < 4; ++i) {
        const ControlSpec& label = ControlTable[labels[i]];
        const ControlSpec& value = ControlTable[values[i]];
        EXPECT_EQ(label.style, platform::SS_RIGHT | platform::SS_CENTERIMAGE) << i;
        EXPECT_EQ(value.style, platform::SS_LEFT | platform::SS_CENTERIMAGE) << i;
        EXPECT_EQ(label.y, 43 + 20 * i);
        EXPECT_EQ(value.y, label.y);
        EXPECT_EQ(label.x + label.width + 4, value.x);
        EXPECT_EQ(Text(value.text), u"(none)");
    }
    EXPECT_EQ(Text(ControlTable[ControlRow::ModeLabel].text), u"Mode:");
    EXPECT_EQ(Text(ControlTable[ControlRow::RevisionLabel].text), u"Hardware Revision:");
    EXPECT_EQ(Text(ControlTable[ControlRow::CurrentLabel].text), u"Current Version:");
    EXPECT_EQ(Text(ControlTable[ControlRow::AvailableLabel].text), u"Available Version:");
}

TEST(ControlTable, ListStatusAndButtonRows) {
    const ControlSpec& combo = ControlTable[ControlRow::CardCombo];
    EXPECT_EQ(std::u16string(combo.className), u"ComboBox");
    EXPECT_EQ(combo.text, nullptr);
    EXPECT_EQ(combo.style, 0x10003u);
    EXPECT_EQ((std::array<int, 4>{combo.x, combo.y, combo.width, combo.height}),
              (std::array<int, 4>{10, 10, 360, 150}));

    const ControlSpec& status = ControlTable[ControlRow::StatusLine];
    ASSERT_NE(status.text, nullptr);
    EXPECT_EQ(std::u16string(status.text), u"");
    EXPECT_EQ((std::array<int, 5>{status.x, status.y, status.width, status.height, int(status.style)}),
              (std::array<int, 5>{10, 123, 360, 20, 0x200}));

    const ControlSpec& button = ControlTable[ControlRow::UpdateButton];
    EXPECT_EQ(std::u16string(button.className), u"Button");
    EXPECT_EQ(Text(button.text), u"Update Firmware");
    EXPECT_EQ((std::array<int, 5>{button.x, button.y, button.width, button.height, int(button.style)}),
              (std::array<int, 5>{10, 143, 140, 23, 0}));
}

TEST(ControlTable, EveryRowStartsPlainAndUncreated) {
    ResetWindowState();
    int tabStops = 0;
    for (const ControlSpec& row : ControlTable) {
        EXPECT_EQ(row.style & 0x50000000u, 0u) << "WS_CHILD and WS_VISIBLE are never stored";
        tabStops += (row.style & platform::WS_TABSTOP) != 0;
        EXPECT_EQ(row.exStyle, 0u);
        EXPECT_EQ(row.backColor, 0u);
        EXPECT_EQ(row.textColor, 0u);
        EXPECT_EQ(row.fontPoints, 0);
        EXPECT_EQ(row.flags, ControlFlags{});
        EXPECT_EQ(row.window, nullptr);
        EXPECT_EQ(row.ownFont, nullptr);
    }
    EXPECT_EQ(tabStops, 1);
    EXPECT_EQ(mainWindow, nullptr);
    EXPECT_EQ(updateBusy.load(), 0);
    EXPECT_EQ(overrideAllowed.load(), 0);
    EXPECT_FALSE(CardToReselectPending());
}

TEST(WindowState, ResetUndoesWhatARunLeftBehind) {
    ControlTable[ControlRow::AvailableValue].flags = ControlFlags::OwnTextColor;
    ControlTable[ControlRow::AvailableValue].textColor = 0x00B400;
    ControlTable[ControlRow::UpdateButton].window = reinterpret_cast<platform::Handle>(0x40);
    mainWindow = reinterpret_cast<platform::Handle>(0x80);
    MarkUpdateRunning();
    RememberCardToReselect(CardEntry{});
    shuttingDown = 1;

    ResetWindowState();

    EXPECT_EQ(ControlTable[ControlRow::AvailableValue].flags, ControlFlags{});
    EXPECT_EQ(ControlTable[ControlRow::AvailableValue].textColor, 0u);
    EXPECT_EQ(ControlTable[ControlRow::UpdateButton].window, nullptr);
    EXPECT_EQ(Text(ControlTable[ControlRow::UpdateButton].text), u"Update Firmware");
    EXPECT_EQ(mainWindow, nullptr);
    EXPECT_EQ(updateBusy.load(), 0);
    EXPECT_FALSE(CardToReselectPending());
    EXPECT_EQ(shuttingDown.load(), 0);
}

TEST(WindowState, StartingAnUpdateEndsTheOverride) {
    ResetWindowState();
    overrideAllowed = 1;
    MarkUpdateRunning();
    EXPECT_EQ(updateBusy.load(), 1);
    EXPECT_EQ(overrideAllowed.load(), 0);
    ResetWindowState();
}

}  // namespace
