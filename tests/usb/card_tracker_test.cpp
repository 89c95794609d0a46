/*
 * Follows rescans that compare a lasting CardList with the cards now plugged in. The first call of
 * NextCardEvent clears the present marks, and the scan then sets them again for known paths and
 * adds new cards. One NoEvent step closes the arrivals, after which entries still unmarked are
 * reported as removed. A scan that fails ends the rescan before the removals, because a missing
 * mark then proves nothing. The list outlives each tracker, while a tracker serves one rescan and
 * its scan set has to be destroyed by the caller.
 */
#include "usb/card_tracker.h"

#include "tests/usb/usb_fixture.h"
#include "usb/vendor_request.h"

namespace {

// A copy of one step's result. It keeps the serial number instead of the entry pointer, because
// later steps move entries within the list.
struct Report {
    CardEvent event;
    uint32_t index;
    uint32_t serial;  // of the reported entry; 0 with NoEvent
    bool operator==(const Report& other) const {
        return event == other.event && index == other.index && serial == other.serial;
    }
};

// Lets a failed comparison print readable fields where GoogleTest would otherwise show raw bytes.
std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << "{event " << static_cast<uint32_t>(report.event) << ", index " << report.index << ", serial "
               << report.serial << "}";
}

class CardTrackerTest : public EmulatorTest {
  protected:
    void Release() override { ReleaseCardList(list); }

    // One rescan to its end, as the card panel runs it.
    std::vector<Report> Rescan(RejectTest reject = nullptr) {
        std::vector<Report> reports;
        CardTracker tracker = NewCardTracker();
        // The call returns true for NoEvent too, so that step does not end the loop. It returns
        // false both at the regular end and after a failure, and only tracker.error tells the two
        // apart.
        while (NextCardEvent(tracker, list, reject)) {
            // With NoEvent there is no entry to read, so the serial number is given as 0.
            uint32_t serial = tracker.event == CardEvent::NoEvent ? 0 : tracker.entry->info.serialNumber;
            reports.push_back(Report{tracker.event, tracker.index, serial});
            if (tracker.event != CardEvent::NoEvent) {
                // This holds for removals as well: a removed card still sits in its slot when it
                // is reported, and leaves the list only on the next step.
                EXPECT_EQ(tracker.entry, &list.items[tracker.index]);
            }
        }
        lastError = tracker.error;
        DestroyScanSet(tracker);
        return reports;
    }

    emulator::DeviceId AddCard(uint32_t serial) {
        // The serial number becomes a single character of the path, 1 giving MV1, so it has to
        // stay between 0 and 9 for readable names.
        return Plug(u"MV" + std::u16string(1, char16_t(u'0' + serial)), TestCard().Serial(serial));
    }

    std::vector<uint32_t> ListedSerials() const {
        std::vector<uint32_t> serials;
        for (uint32_t i = 0; i < list.count; ++i) serials.push_back(list.items[i].info.serialNumber);
        return serials;
    }

    CardList list{};
    ErrorCode lastError = ErrorCode::Ok;
};

// The one NoEvent step between arrivals and removals. It appears in every rescan whose scan
// reached its end, even with no cards at all.
const Report EndOfArrivals{CardEvent::NoEvent, 0, 0};

TEST_F(CardTrackerTest, NoCardsAndAnEmptyList) {
    EXPECT_EQ(Rescan(), std::vector<Report>{EndOfArrivals});
    EXPECT_EQ(lastError, ErrorCode::Ok);
}

TEST_F(CardTrackerTest, NewCardsAreAddedInEnumerationOrder) {
    AddCard(1);
    emulator::AddDevice(emulator::UsbPath(0x046D, 0xC52B, u"mouse"));  // never opened: not a card's ids
    AddCard(2);
    EXPECT_EQ(Rescan(),
              (std::vector<Report>{{CardEvent::CardAdded, 0, 1}, {CardEvent::CardAdded, 1, 2}, EndOfArrivals}));
    EXPECT_EQ(list.capacity, 2u);
    EXPECT_EQ(list.items[0].present, 1);
    EXPECT_EQ(PathOf(list.items[1].device), emulator::CardPath(u"MV2"));
    // Two opens for three devices: the ids in the path rule the mouse out before it is touched.
    EXPECT_EQ(CallsTo("CreateFileW"), 2u);
}

TEST_F(CardTrackerTest, AKnownCardIsNotAskedAgain) {
    emulator::DeviceId card = AddCard(1);
    Rescan();
    // The changed number would show up in the list if the card were asked again. A known path is
    // enough to mark the entry present without opening the device.
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.identity.serialNumber = 99; });
    emulator::ClearCallLog();
    EXPECT_EQ(Rescan(), std::vector<Report>{EndOfArrivals});
    EXPECT_EQ(CallsTo("CreateFileW"), 0u);
    EXPECT_EQ(ListedSerials(), std::vector<uint32_t>{1});  // what it said when first seen
    EXPECT_EQ(list.items[0].present, 1);
}

TEST_F(CardTrackerTest, RemovalsComeAfterArrivalsAndFollowTheMovingList) {
    emulator::DeviceId first = AddCard(1);
    AddCard(2);
    emulator::DeviceId third = AddCard(3);
    Rescan();
    emulator::Unplug(first);
    emulator::Unplug(third);
    AddCard(4);
    // The list grows to 1, 2, 3, 4 before anything is removed, so the new card gets index 3.
    // Taking out index 0 leaves 2, 3, 4, which puts serial number 3 at index 1.
    EXPECT_EQ(Rescan(), (std::vector<Report>{{CardEvent::CardAdded, 3, 4},
                                             EndOfArrivals,
                                             {CardEvent::CardRemoved, 0, 1},
                                             {CardEvent::CardRemoved, 1, 3}}));  // the third has moved down to 1
    EXPECT_EQ(lastError, ErrorCode::Ok);
    EXPECT_EQ(ListedSerials(), (std::vector<uint32_t>{2, 4}));
}

// The cursor stays where a removed entry was, so the entry that moved into
// its place is looked at too: a cursor that moved on would skip it.
TEST_F(CardTrackerTest, TwoNeighboursUnpluggedTogetherAreBothRemoved) {
    AddCard(1);
    emulator::DeviceId second = AddCard(2);
    emulator::DeviceId third = AddCard(3);
    AddCard(4);
    Rescan();
    emulator::Unplug(second);
    emulator::Unplug(third);
    // Removing index 1 from 1, 2, 3, 4 leaves 1, 3, 4, so the second removal is reported at index
    // 1 again.
    EXPECT_EQ(Rescan(),
              (std::vector<Report>{EndOfArrivals, {CardEvent::CardRemoved, 1, 2}, {CardEvent::CardRemoved, 1, 3}}));
    EXPECT_EQ(ListedSerials(), (std::vector<uint32_t>{1, 4}));
}

TEST_F(CardTrackerTest, AnEmptiedListListsEveryCardAfresh) {
    AddCard(1);
    AddCard(2);
    Rescan();
    // Only the count is reset. The storage and its capacity of 2 remain, which is why the rescan
    // below needs no HeapAlloc.
    list.count = 0;
    emulator::ClearCallLog();
    EXPECT_EQ(Rescan(),
              (std::vector<Report>{{CardEvent::CardAdded, 0, 1}, {CardEvent::CardAdded, 1, 2}, EndOfArrivals}));
    EXPECT_EQ(CallsTo("HeapAlloc"), 0u);
}

TEST_F(CardTrackerTest, PathsThatDifferInCaseAreTwoCards) {
    // The two paths differ only in their last part. The id keys stay in lower case in both, since
    // the scan would not recognise them otherwise.
    emulator::AddCard(u"\\\\?\\usb#vid_0483&pid_a2a1#mv", TestCard().Serial(1));
    emulator::AddCard(u"\\\\?\\usb#vid_0483&pid_a2a1#MV", TestCard().Serial(2));
    EXPECT_EQ(Rescan(),
              (std::vector<Report>{{CardEvent::CardAdded, 0, 1}, {CardEvent::CardAdded, 1, 2}, EndOfArrivals}));
}

TEST_F(CardTrackerTest, AScanFailureEndsTheRescanWithoutRemovals) {
    emulator::DeviceId gone = AddCard(1);
    Rescan();
    emulator::Unplug(gone);
    AddCard(2);
    AddCard(3);
    // With the first card gone, index 0 is card 2 and index 1 would have been card 3. The scan
    // thus reports one arrival and stops.
    emulator::SetEnumerationFault(1, emulator::Fault{21});
    EXPECT_EQ(Rescan(), (std::vector<Report>{{CardEvent::CardAdded, 1, 2}}));
    EXPECT_EQ(lastError, ErrorCode::NotReady);
    EXPECT_EQ(ListedSerials(), (std::vector<uint32_t>{1, 2}));
    // The unplugged card has lost its mark but keeps its place, and a later complete rescan can
    // still report it as removed.
    EXPECT_EQ(list.items[0].present, 0);
}

TEST_F(CardTrackerTest, ADeviceWithAPathTooLongHidesNoCardAndStopsNoRemoval) {
    emulator::DeviceId gone = AddCard(1);
    Rescan();
    emulator::Unplug(gone);
    // Enumerated first: some other device whose interface path does not fit.
    emulator::AddDevice(emulator::UsbPath(0x1234, 0x5678, std::u16string(300, u'x')));
    AddCard(2);
    EXPECT_EQ(Rescan(),
              (std::vector<Report>{{CardEvent::CardAdded, 1, 2}, EndOfArrivals, {CardEvent::CardRemoved, 0, 1}}));
    EXPECT_EQ(lastError, ErrorCode::Ok);
    EXPECT_EQ(ListedSerials(), std::vector<uint32_t>{2});
}

TEST_F(CardTrackerTest, ACardThatCannotBeIdentifiedIsTriedAgainNextTime) {
    struct Case {
        const char* what;
        std::function<void(emulator::CardModel&)> fault;
    };
    // Each row makes the identity query fail at a different point. The faults ending in 1 are used
    // up by the first rescan, while the wrong answer length lasts until it is set back to 28
    // below.
    const Case cases[] = {
        {"open refused",
         [](auto& m) {
             m.openFault = emulator::Fault{5, 0, 1};
         }},
        {"wrong length", [](auto& m) { m.identity.answerLength = 30; }},
        {"no answer",
         [](auto& m) {
             m.requestFaults[IdentityRequestCode] = emulator::Fault{121, 0, 1};
         }},
        {"no answer, error 0",
         [](auto& m) {
             m.requestFaults[IdentityRequestCode] = emulator::Fault{0, 0, 1};
         }},
    };
    for (const Case& c : cases) {
        Restart();
        emulator::DeviceId card = AddCard(1);
        AddCard(2);
        emulator::ChangeCard(card, c.fault);
        // The failed card takes no slot, so card 2 gets index 0. Since card 1 was not stored, the
        // next rescan sees it as new and adds it at index 1.
        EXPECT_EQ(Rescan(), (std::vector<Report>{{CardEvent::CardAdded, 0, 2}, EndOfArrivals})) << c.what;
        emulator::ChangeCard(card, [](emulator::CardModel& model) { model.identity.answerLength = 28; });
        EXPECT_EQ(Rescan(), (std::vector<Report>{{CardEvent::CardAdded, 1, 1}, EndOfArrivals})) << c.what;
    }
}

TEST_F(CardTrackerTest, ARejectedCardIsPassedOver) {
    AddCard(1);
    AddCard(2);
    // The test reads the serial number, so it can only run after the card has been identified and
    // before it is stored.
    RejectTest rejectOdd = [](const CardEntry& entry) { return entry.info.serialNumber % 2 == 1; };
    EXPECT_EQ(Rescan(rejectOdd), (std::vector<Report>{{CardEvent::CardAdded, 0, 2}, EndOfArrivals}));
}

TEST_F(CardTrackerTest, ACardTheHeapCannotHoldIsPassedOverUntilTheNextRescan) {
    AddCard(1);
    AddCard(2);
    Rescan();
    AddCard(3);
    AddCard(4);
    // The first two cards fill the capacity of 2, so storing either new card needs more memory.
    // The refusal costs only the new cards, and the old entries stay intact.
    emulator::SetHeapAllocFailure([](size_t) { return true; });
    emulator::ClearCallLog();
    EXPECT_EQ(Rescan(), std::vector<Report>{EndOfArrivals});
    EXPECT_EQ(ListedSerials(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(CallsTo("CreateFileW"), 2u);  // both were asked, neither could be stored

    emulator::SetHeapAllocFailure(nullptr);
    EXPECT_EQ(Rescan(),
              (std::vector<Report>{{CardEvent::CardAdded, 2, 3}, {CardEvent::CardAdded, 3, 4}, EndOfArrivals}));
    EXPECT_EQ(list.capacity, 4u);
}

TEST_F(CardTrackerTest, TheFirstStepSetsTheCardsFiltersAndClearsThePresentMarks) {
    AddCard(1);
    Rescan();
    CardTracker tracker = NewCardTracker();
    EXPECT_EQ(tracker.event, CardEvent::NoEvent);
    EXPECT_EQ(tracker.entry, nullptr);
    EXPECT_EQ(tracker.scan.vendorFilter, -1);
    emulator::Unplug(0);
    // A single step runs through the whole scan here: the card is gone, nothing arrives, and the
    // call stops at NoEvent with the removal pass switched on but no entry removed yet.
    ASSERT_TRUE(NextCardEvent(tracker, list));
    EXPECT_EQ(tracker.scan.vendorFilter, CardVendorId);
    EXPECT_EQ(tracker.scan.productFilter, CardProductId);
    EXPECT_EQ(tracker.started, 1);
    EXPECT_EQ(tracker.removalPass, 1);
    EXPECT_EQ(list.items[0].present, 0);
    // The rescan is left part way, and its set still has to be given back.
    DestroyScanSet(tracker);
}

}  // namespace
