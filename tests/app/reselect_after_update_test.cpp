// The card the window selects once an update has ended, through the whole
// press: the Update command, its worker and the worker's closing rescan.
#include "tests/update/window_fixture.h"

namespace {

using namespace update_test;

using SelectionAfterUpdate = WindowFixture;

// Cards that answer in the 36-byte form carry no serial number: both report
// 0 and are told apart by their unique text. The one updated is selected
// again, not the first row with its old version under the success.
TEST_F(SelectionAfterUpdate, OfTwoLongFormCardsTheUpdatedOneIsSelectedAgain) {
    const TestCard longForm = TestCard().AnswerLength(36);
    emulator::DeviceId other = Plug(u"a", longForm.UniqueText('A'));
    emulator::DeviceId updated = Plug(u"b", longForm.UniqueText('B'));
    ListCards();
    ASSERT_EQ(emulator::ComboRows(Window(ControlRow::CardCombo)),
              (std::vector<std::u16string>{u"MorvA7 (0)", u"MorvA7 (0)"}));
    emulator::UserSelectsRow(Window(ControlRow::CardCombo), 1);
    Press();
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Firmware Update Successful");
    EXPECT_EQ(emulator::CardState(updated).identity.firmwareVersion, 0x0121);
    EXPECT_TRUE(emulator::CardState(other).blocks.empty());
    EXPECT_EQ(emulator::ComboSelection(Window(ControlRow::CardCombo)), 1);
    EXPECT_EQ(Text(ControlRow::CurrentValue), u"v1.2.1");
}

}  // namespace
