// The core over the Linux platform and real libusb, against cards that
// umockdev emulates with the card model: listing, updates, restarts and a
// device node without access rights, as on a desktop with cards plugged in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>

#include <string>
#include <thread>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/image.h"
#include "tests/linux/usb_testbed.h"
#include "tests/support/test_card.h"
#include "update/update_job.h"
#include "usb/card_session.h"
#include "usb/card_tracker.h"
#include "usb/device_scan.h"
#include "usb/error_code.h"
#include "usb/identity.h"
#include "usb/vendor_request.h"

namespace {

using linux_test::UsbTestbed;

std::string Utf8(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);  // device paths are ASCII
    return out;
}

// Every device the enumeration gives, with the ids the core reads from its path.
std::vector<std::string> ScanAll() {
    std::vector<std::string> paths;
    DeviceScan scan = NewDeviceScan();
    while (NextDevice(scan)) {
        char ids[16];
        std::snprintf(ids, sizeof ids, " %04x:%04x", scan.device.vendorId, scan.device.productId);
        paths.push_back(Utf8(scan.device.path) + ids);
    }
    EXPECT_EQ(scan.error, ErrorCode::Ok);
    DestroyScanSet(scan);
    return paths;
}

// The cards as the card list takes them in: found, asked, listed.
std::vector<CardEntry> ListCards() {
    CardList list{nullptr, 0, 0};
    CardTracker tracker = NewCardTracker();
    while (NextCardEvent(tracker, list)) {
    }
    EXPECT_EQ(tracker.error, ErrorCode::Ok);
    DestroyScanSet(tracker);
    std::vector<CardEntry> cards(list.items, list.items + list.count);
    ReleaseCardList(list);
    return cards;
}

DeviceRef RefTo(const char16_t* path) {
    DeviceRef device{};
    for (uint32_t i = 0; path[i] != 0; ++i) device.path[i] = path[i];
    return device;
}

ErrorCode Query(const char16_t* path) {
    CardEntry entry{};
    return QueryIdentity(entry, RefTo(path));
}

// One block sent over a session opened and claimed as the update does it.
ErrorCode SendBlock(const char16_t* path) {
    CardEntry entry{};
    entry.device = RefTo(path);
    CardSession session;
    if (ErrorCode opened = Open(session, entry); opened != ErrorCode::Ok) return opened;
    if (ErrorCode claimed = Initialise(session); claimed != ErrorCode::Ok) return claimed;
    uint8_t data[BlockPayloadOverhead] = {};
    return SendRequest(session.link, RequestWriteBlock(sizeof data), data).code;
}

constexpr char16_t CardAt2[] = u"usb:1-2:vid_0483&pid_a2a1";

uint32_t BlockCount(const CatalogueEntry& image) {
    uint32_t count = 0;
    uint32_t offset = 24;
    ImageBlock block;
    uint32_t next = 0;
    while (offset < image.size && NextImageBlock(image.data, image.size, offset, &block, &next)) {
        ++count;
        offset = next;
    }
    return count;
}

// An update as the front ends run it: the card's entry from a listing, the
// connection opened on it, then Step until the machine stops. Gives the
// final state.
UpdateState RunUpdate(const CardEntry& card, const CatalogueEntry& image) {
    UpdateJob job{};
    job.state = UpdateState::CheckImage;
    job.image = image.data;
    job.imageSize = image.size;
    job.target = card;
    job.connection.link = ClosedLink();
    if (Open(job.connection, job.target) != ErrorCode::Ok) Close(job.connection);
    for (int guard = 0; guard < 1000 && Step(job); ++guard) {
    }
    Close(job.connection);
    return job.state;
}

class LibusbUpdate : public ::testing::Test {
  protected:
    void SetUp() override { LoadCatalogue(); }
    void TearDown() override { ReleaseCatalogue(); }
    UsbTestbed bed;
};

TEST(LibusbCards, ListsTheCardsByPortAndPassesOverOtherDevices) {
    UsbTestbed bed;
    size_t first = bed.AddCard("1-2", TestCard().Serial(1001));
    size_t hub = bed.AddDevice("1-3", 0x05E3, 0x0608);  // with the second card behind it
    bed.AddCard("1-3.1", TestCard().Type(4).Serial(1002).Version(0x0100).InBootloader());

    EXPECT_EQ(ScanAll(), (std::vector<std::string>{
                             "usb:1:vid_1d6b&pid_0002 1d6b:0002",
                             "usb:1-2:vid_0483&pid_a2a1 0483:a2a1",
                             "usb:1-3:vid_05e3&pid_0608 05e3:0608",
                             "usb:1-3.1:vid_0483&pid_a2a1 0483:a2a1",
                         }));

    std::vector<CardEntry> cards = ListCards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(Utf8(cards[0].device.path), "usb:1-2:vid_0483&pid_a2a1");
    EXPECT_EQ(cards[0].info.serialNumber, 1001u);
    EXPECT_EQ(cards[0].info.mode, CardMode::Application);
    EXPECT_EQ(cards[0].info.firmwareVersion, 0x0110);
    EXPECT_EQ(Utf8(cards[1].device.path), "usb:1-3.1:vid_0483&pid_a2a1");
    EXPECT_EQ(cards[1].info.serialNumber, 1002u);
    EXPECT_EQ(cards[1].info.mode, CardMode::Bootloader);
    EXPECT_EQ(cards[1].info.cardType, 4);
    // Asked once each, and let go: the interface claimed and released.
    EXPECT_EQ(bed.Requests(first), (std::vector<std::string>{"claim", "identity", "release"}));
    EXPECT_TRUE(bed.Requests(hub).empty()) << "only the cards' devices are asked";
}

// The built-in image for the card's type, from the program's own table,
// reaches the card block by block, and the card comes back under its path
// at a new address running it.
TEST_F(LibusbUpdate, UpdatesACardFromItsApplication) {
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001));
    const CatalogueEntry* image = FindNewestImage(1);
    ASSERT_NE(image, nullptr);
    std::vector<CardEntry> cards = ListCards();
    ASSERT_EQ(cards.size(), 1u);
    uint32_t firstAddress = bed.Address(card);

    EXPECT_EQ(RunUpdate(cards[0], *image), UpdateState::UpdateSucceeded);

    emulator::CardModel state = bed.CardState(card);
    EXPECT_EQ(state.identity.mode, ModeByte(CardMode::Application));
    EXPECT_EQ(state.identity.firmwareVersion, image->version);
    EXPECT_EQ(state.switchRequests, (std::vector<uint8_t>{2, 1}));
    EXPECT_EQ(state.blocks.size(), BlockCount(*image));
    EXPECT_GT(bed.Address(card), firstAddress + 1) << "two restarts, two new addresses";
    std::vector<std::string> requests = bed.Requests(card);
    auto start = std::find(requests.begin(), requests.end(), "start");
    ASSERT_NE(start, requests.end());
    ASSERT_GE(start - requests.begin(), 2);
    // Claimed in its bootloader, the card is asked who it is, and the start
    // request is the first that changes anything.
    EXPECT_EQ(std::vector<std::string>(start - 2, start + 1), (std::vector<std::string>{"claim", "identity", "start"}));
}

TEST_F(LibusbUpdate, UpdatesACardFromItsBootloader) {
    size_t card = bed.AddCard("1-3.1", TestCard().Type(4).Serial(1002).Version(0x0100).InBootloader());
    bed.AddDevice("1-3", 0x05E3, 0x0608);
    const CatalogueEntry* image = FindNewestImage(4);
    ASSERT_NE(image, nullptr);
    std::vector<CardEntry> cards = ListCards();
    ASSERT_EQ(cards.size(), 1u);

    EXPECT_EQ(RunUpdate(cards[0], *image), UpdateState::UpdateSucceeded);

    emulator::CardModel state = bed.CardState(card);
    EXPECT_EQ(state.switchRequests, (std::vector<uint8_t>{1}));
    EXPECT_EQ(state.identity.firmwareVersion, image->version);
    EXPECT_EQ(state.blocks.size(), BlockCount(*image));
}

// The wait for the card's return ends after its limit (five seconds of the
// real clock here), with the card left in its bootloader.
TEST_F(LibusbUpdate, ACardThatNeverComesBackEndsTheWait) {
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001));
    std::vector<CardEntry> cards = ListCards();
    ASSERT_EQ(cards.size(), 1u);
    bed.ChangeCard(card, [](emulator::CardModel& model) { model.neverReturns = true; });

    EXPECT_EQ(RunUpdate(cards[0], *FindNewestImage(1)), UpdateState::WaitTimedOut);
    EXPECT_EQ(bed.Address(card), 0u) << "gone from the bus";
    EXPECT_TRUE(bed.CardState(card).blocks.empty());
}

// Every block taken, but the card comes back running what it had: the
// update does not call that a success.
TEST_F(LibusbUpdate, ACardThatKeepsItsOldFirmwareFailsTheUpdate) {
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001));
    std::vector<CardEntry> cards = ListCards();
    ASSERT_EQ(cards.size(), 1u);
    bed.ChangeCard(card, [](emulator::CardModel& model) { model.keepsOldFirmware = true; });

    EXPECT_EQ(RunUpdate(cards[0], *FindNewestImage(1)), UpdateState::UpdateFailed);
    emulator::CardModel state = bed.CardState(card);
    EXPECT_EQ(state.identity.firmwareVersion, 0x0110);
    EXPECT_EQ(state.blocks.size(), BlockCount(*FindNewestImage(1)));
}

// Another card at the port when the card comes back (the same ids, so the
// same path): the port opens what is there, and the update, asking it who
// it is, sends it nothing else. The wait ends at its limit, no success.
TEST_F(LibusbUpdate, AnotherCardAtThePortHearsOnlyTheQuestion) {
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001));
    std::vector<CardEntry> cards = ListCards();
    ASSERT_EQ(cards.size(), 1u);
    bed.ChangeCard(card, [](emulator::CardModel& model) { model.returnsAs = TestCard().Serial(1005).InBootloader(); });

    EXPECT_EQ(RunUpdate(cards[0], *FindNewestImage(1)), UpdateState::WaitTimedOut);
    std::vector<std::string> requests = bed.Requests(card);
    auto switched = std::find(requests.begin(), requests.end(), "switch2");
    ASSERT_NE(switched, requests.end());
    ASSERT_NE(switched + 1, requests.end()) << "the card at the port was asked who it is";
    for (auto at = switched + 1; at != requests.end(); ++at) {
        EXPECT_TRUE(*at == "claim" || *at == "identity" || *at == "release") << *at << " was sent to the other card";
    }
    EXPECT_TRUE(bed.CardState(card).blocks.empty());
}

// A block the card takes longer for than the pipe's timeout (a second) is
// given up: libusb cancels it and the update fails there.
TEST_F(LibusbUpdate, ABlockPastThePipeTimeoutFailsTheUpdate) {
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).InBootloader());
    std::vector<CardEntry> cards = ListCards();
    ASSERT_EQ(cards.size(), 1u);
    bed.SetLatencies({{"block", 60000}});

    EXPECT_EQ(RunUpdate(cards[0], *FindNewestImage(1)), UpdateState::UpdateFailed);
    std::vector<std::string> requests = bed.Requests(card);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "block"), 1)
        << "nothing sent after the block that timed out";
}

// A refused block stalls the pipe; the update fails and says so.
TEST_F(LibusbUpdate, ABlockTheCardRefusesFailsTheUpdate) {
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).InBootloader());
    std::vector<CardEntry> cards = ListCards();
    ASSERT_EQ(cards.size(), 1u);
    bed.ChangeCard(card, [](emulator::CardModel& model) { model.requestFaults[0x66] = emulator::Fault{31, 2, 1}; });

    EXPECT_EQ(RunUpdate(cards[0], *FindNewestImage(1)), UpdateState::UpdateFailed);
    std::vector<std::string> requests = bed.Requests(card);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "block"), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "block!"), 1);
    EXPECT_TRUE(bed.CardState(card).switchRequests.empty()) << "no restart into a half-written application";
}

// A card that restarts comes back at its port under a new address, and the
// program's one libusb context must open it there: when the hotplug events
// for the restart are lost, its list still has the card at the old address,
// whose node now fails every request (so opening it would end in NoDevice),
// and the port's sysfs entry is what tells the list is behind.
TEST(LibusbCards, ARestartedCardIsOpenedAtItsNewAddress) {
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "hotplug events lost" : "hotplug events sent");
        UsbTestbed bed;
        size_t card = bed.AddCard("1-2", TestCard().Serial(1001));
        ASSERT_EQ(ListCards().size(), 1u) << "the context serving has the card at its first address";
        uint32_t first = bed.Address(card);
        bed.LoseHotplugEvents(lost);
        {
            CardEntry entry{};
            entry.device = RefTo(CardAt2);
            CardSession session;
            ASSERT_EQ(Open(session, entry), ErrorCode::Ok);
            ASSERT_EQ(Initialise(session), ErrorCode::Ok);
            ASSERT_EQ(SwitchMode(session, CardMode::Bootloader), ErrorCode::Ok);
        }
        for (int waited = 0; waited < 500 && (bed.Address(card) == 0 || bed.Address(card) == first); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(bed.Address(card), first) << "the card came back";

        CardEntry entry{};
        EXPECT_EQ(QueryIdentity(entry, RefTo(CardAt2)), ErrorCode::Ok);
        EXPECT_EQ(entry.info.mode, CardMode::Bootloader);
        std::vector<std::string> requests = bed.Requests(card);
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(requests.end() - 3, requests.end()),
                  (std::vector<std::string>{"claim", "identity", "release"}));
    }
}

// Without the udev rule the node is root's alone: the enumeration still
// names the card, but opening it gives the core AccessDenied, which a front
// end can tell apart from every other failure.
TEST(LibusbCards, ANodeWithoutAccessRightsGivesAccessDenied) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001));
    bed.DenyAccess(card);

    EXPECT_EQ(ScanAll(),
              (std::vector<std::string>{"usb:1:vid_1d6b&pid_0002 1d6b:0002", "usb:1-2:vid_0483&pid_a2a1 0483:a2a1"}));
    CardEntry entry{};
    DeviceRef device{};
    const char16_t path[] = u"usb:1-2:vid_0483&pid_a2a1";
    std::copy(std::begin(path), std::end(path), device.path);
    EXPECT_EQ(QueryIdentity(entry, device), ErrorCode::AccessDenied);
    EXPECT_TRUE(ListCards().empty());
    EXPECT_TRUE(bed.Requests(card).empty()) << "nothing reached the card";
}

// A path names one device: its port at its depth, with its ids. A hub with
// a card behind it on the same chain is neither taken for the card nor the
// card for it.
TEST(LibusbCards, APathNamesThePortAtItsDepthWithItsIds) {
    UsbTestbed bed;
    size_t hub = bed.AddDevice("1-3", 0x05E3, 0x0608);
    size_t card = bed.AddCard("1-3.1", TestCard().Serial(1002));

    EXPECT_EQ(Query(u"usb:1-3.1:vid_0483&pid_a2a1"), ErrorCode::Ok);
    EXPECT_EQ(Query(u"usb:1-3:vid_0483&pid_a2a1"), ErrorCode::NotFound) << "the hub's port, the card's ids";
    EXPECT_EQ(Query(u"usb:1-3.1.1:vid_0483&pid_a2a1"), ErrorCode::NotFound) << "below the card";
    EXPECT_EQ(Query(u"usb:1-3.1:vid_0483&pid_a2a2"), ErrorCode::NotFound) << "the card's port, other ids";
    EXPECT_EQ(Query(u"usb:1:vid_0483&pid_a2a1"), ErrorCode::NotFound) << "the bus's root";
    EXPECT_EQ(bed.Requests(card), (std::vector<std::string>{"claim", "identity", "release"}));
    // The hub itself opens, and refuses the request as a device that is no card.
    EXPECT_EQ(Query(u"usb:1-3:vid_05e3&pid_0608"), ErrorCode::Stalled);
    EXPECT_EQ(bed.Requests(hub), (std::vector<std::string>{"claim", "identity!", "release"}));
}

// Each reason libusb can tell reaches the core as itself, and the card is
// let go after each.
TEST(LibusbCards, EachFailureReachesTheCoreAsItself) {
    struct Case {
        const char* what;
        std::function<void(UsbTestbed&, size_t)> fault;
        ErrorCode (*act)(const char16_t*);
        ErrorCode expected;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        // Past the transfer timeout (a second): libusb cancels the request.
        {"an identity answer slower than the timeout",
         [](UsbTestbed& bed, size_t) {
             bed.SetLatencies({{"identity", 1500}});
         },
         Query,
         ErrorCode::TimedOut,
         {"claim", "identity", "release"}},
        {"a claim refused: another program holds the card",
         [](UsbTestbed& bed, size_t card) {
             bed.ChangeCard(card, [](emulator::CardModel& m) { m.initialiseFault = emulator::Fault{170}; });
         },
         Query,
         ErrorCode::Busy,
         {"claim!"}},
        {"a block the card stalls",
         [](UsbTestbed& bed, size_t card) {
             bed.ChangeCard(card, [](emulator::CardModel& m) { m.requestFaults[0x66] = emulator::Fault{31}; });
         },
         SendBlock,
         ErrorCode::Stalled,
         {"claim", "block!", "release"}},
        {"the card gone during a block",
         [](UsbTestbed& bed, size_t card) {
             bed.ChangeCard(card, [](emulator::CardModel& m) { m.requestFaults[0x66] = emulator::Fault{1167}; });
         },
         SendBlock,
         ErrorCode::NoDevice,
         {"claim", "block!", "release"}},
    };
    for (const Case& c : cases) {
        UsbTestbed bed;
        size_t card = bed.AddCard("1-2", TestCard().Serial(1001).InBootloader());
        c.fault(bed, card);
        EXPECT_EQ(c.act(CardAt2), c.expected) << c.what;
        EXPECT_EQ(bed.Requests(card), c.requests) << c.what;
    }
}

}  // namespace
