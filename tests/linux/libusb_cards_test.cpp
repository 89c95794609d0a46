// The core over the Linux platform and real libusb, against cards that
// umockdev emulates with the card model: listing, updates, restarts and a
// device node without access rights, as on a desktop with cards plugged in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/catalogue.h"
#include "tests/linux/usb_testbed.h"
#include "update/update_job.h"
#include "usb/card_tracker.h"
#include "usb/device_scan.h"
#include "usb/error_code.h"
#include "usb/identity.h"

namespace {

using linux_test::UsbTestbed;

std::string Utf8(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);  // device paths are ASCII
    return out;
}

emulator::CardIdentity Card(uint8_t mode, uint8_t cardType, uint16_t version, uint32_t serial) {
    emulator::CardIdentity identity;
    identity.mode = mode;
    identity.cardType = cardType;
    identity.firmwareVersion = version;
    identity.serialNumber = serial;
    identity.hardwareRevision = 3;
    return identity;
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
    EXPECT_EQ(scan.error, Ok);
    DestroyScanSet(scan);
    return paths;
}

// The cards as the card list takes them in: found, asked, listed.
std::vector<CardEntry> ListCards() {
    CardList list{nullptr, 0, 0};
    CardTracker tracker = NewCardTracker();
    while (NextCardEvent(tracker, list)) {
    }
    EXPECT_EQ(tracker.error, Ok);
    DestroyScanSet(tracker);
    std::vector<CardEntry> cards(list.items, list.items + list.count);
    ReleaseCardList(list);
    return cards;
}

TEST(LibusbCards, ListsTheCardsByPortAndPassesOverOtherDevices) {
    UsbTestbed bed;
    bed.AddCard("1-2", Card(1, 1, 0x0110, 1001));
    bed.AddDevice("1-3", 0x05E3, 0x0608);  // a hub, with the second card behind it
    bed.AddCard("1-3.1", Card(2, 4, 0x0100, 1002));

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
    EXPECT_EQ(cards[0].info.mode, Application);
    EXPECT_EQ(cards[0].info.firmwareVersion, 0x0110);
    EXPECT_EQ(Utf8(cards[1].device.path), "usb:1-3.1:vid_0483&pid_a2a1");
    EXPECT_EQ(cards[1].info.serialNumber, 1002u);
    EXPECT_EQ(cards[1].info.mode, Bootloader);
    EXPECT_EQ(cards[1].info.cardType, 4);
    // Asked once each, and let go: the interface claimed and released.
    EXPECT_EQ(bed.Requests(0 + 1), (std::vector<std::string>{"claim", "identity", "release"}));
}

}  // namespace
