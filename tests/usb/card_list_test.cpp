/*
 * Tests the growing array behind the card list and the exact comparison of card paths. The list
 * tests start from a zeroed list and watch it from two sides: its own count and capacity, and the
 * emulated heap, whose call log shows what was really allocated. Storage goes back through
 * ReleaseCardList in the fixture's release hook.
 */
#include "usb/card_list.h"

#include "tests/usb/usb_fixture.h"

namespace {

// The serial's last digit makes the path, so serials 7 and 17 would share one; the tests here stay
// below 10.
CardEntry EntryWithSerial(uint32_t serial) {
    CardEntry entry = EntryAt(emulator::CardPath(u"S" + std::u16string(1, char16_t(u'0' + serial % 10))));
    entry.info.serialNumber = serial;
    return entry;
}

class CardListTest : public EmulatorTest {
  protected:
    void Release() override { ReleaseCardList(list); }
    CardList list{};
};

TEST_F(CardListTest, StorageDoublesFromTwoAndKeepsTheOrder) {
    const uint32_t capacities[] = {2, 2, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < 9; ++i) {
        ASSERT_TRUE(AddEntry(list, EntryWithSerial(i)));
        EXPECT_EQ(list.count, i + 1);
        EXPECT_EQ(list.capacity, capacities[i]) << "after entry " << i;
    }
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(list.items[i].info.serialNumber, i);
    EXPECT_EQ(emulator::HeapBlocksHeld(), 1u);  // the old storage went back each time
    // Capacities 2, 4, 8 and 16 cost one allocation each, made for entries 1, 3, 5 and 9.
    EXPECT_EQ(CallsTo("HeapAlloc"), 4u);
}

TEST_F(CardListTest, AnEmptiedListReusesItsStorage) {
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(AddEntry(list, EntryWithSerial(i)));
    // Three entries left a capacity of 4. Dropping only the count keeps that storage, so the four
    // entries added next fit without an allocation.
    list.count = 0;
    emulator::ClearCallLog();
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(AddEntry(list, EntryWithSerial(i)));
    EXPECT_EQ(list.capacity, 4u);
    EXPECT_EQ(CallsTo("HeapAlloc"), 0u);
}

TEST_F(CardListTest, WhenTheHeapRefusesTheListStaysWhole) {
    ASSERT_TRUE(AddEntry(list, EntryWithSerial(1)));
    ASSERT_TRUE(AddEntry(list, EntryWithSerial(2)));
    CardEntry* before = list.items;
    // Both places are taken by now, so the third entry has to grow the list and meets the refusal.
    emulator::SetHeapAllocFailure([](size_t) { return true; });
    EXPECT_FALSE(AddEntry(list, EntryWithSerial(3)));
    EXPECT_EQ(list.items, before);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.capacity, 2u);
    EXPECT_EQ(list.items[1].info.serialNumber, 2u);

    emulator::SetHeapAllocFailure(nullptr);
    EXPECT_TRUE(AddEntry(list, EntryWithSerial(3)));
    EXPECT_EQ(list.capacity, 4u);
}

TEST_F(CardListTest, AFirstEntryWithoutHeapLeavesTheListEmpty) {
    emulator::SetHeapAllocFailure([](size_t) { return true; });
    EXPECT_FALSE(AddEntry(list, EntryWithSerial(1)));
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 0u);
}

TEST(SamePath, ComparesEveryUnitExactly) {
    struct Case {
        std::u16string left, right;
        bool same;
    };
    const Case cases[] = {
        {u"\\\\?\\usb#vid_0483&pid_a2a1#1", u"\\\\?\\usb#vid_0483&pid_a2a1#1", true},
        {u"\\\\?\\usb#vid_0483&pid_a2a1#1", u"\\\\?\\USB#VID_0483&PID_A2A1#1", false},
        {u"abc", u"abcd", false},
        {u"abcd", u"abc", false},
        {u"", u"", true},
        {u"", u"a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SamePath(c.left.c_str(), c.right.c_str()), c.same);
        EXPECT_EQ(SamePath(c.right.c_str(), c.left.c_str()), c.same);
    }
}

}  // namespace
