// Any devices, plugged in and out between rescans, through the scan, the
// card tracker and the card list, with the drop-down list mirrored from the
// events as the card panel keeps it. After every rescan: the mirror is the
// list, index for index; no path is listed twice; and after a rescan that
// ended normally the list holds exactly the cards present (the devices with
// the cards' ids, a path that fits, and an answer), each with what it said.
#include <string>
#include <utility>
#include <vector>

#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "tests/fuzz/emulator_run.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "usb/card_list.h"
#include "usb/card_tracker.h"
#include "usb/vendor_request.h"

namespace {

struct Device {
    std::u16string path;
    bool card;  // answers the identity request
    bool plugged;
    emulator::CardIdentity identity;
    bool listable;  // when plugged in: a card with the cards' ids and a path that fits
};

// What the scan reads from a path: the four hex digits after the key, where
// a unit that is no digit counts as 0 and a path that ends within them gives 0.
// This and the other checking code below are left out of the search's view:
// the scan's own reading of the path is what it should follow.
FUZZ_UNTRACED uint16_t IdAfter(const std::u16string& path, const std::u16string& key) {
    size_t at = path.find(key);
    if (at == std::u16string::npos || path.size() < at + key.size() + 4) return 0;
    uint16_t value = 0;
    for (size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
        char16_t u = path[i];
        int digit = u >= u'0' && u <= u'9'   ? u - u'0'
                    : u >= u'a' && u <= u'f' ? u - u'a' + 10
                    : u >= u'A' && u <= u'F' ? u - u'A' + 10
                                             : 0;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

FUZZ_UNTRACED bool ListableWhenPlugged(const Device& device) {
    return device.card && device.path.size() <= 259 && IdAfter(device.path, u"vid_") == CardVendorId &&
           IdAfter(device.path, u"pid_") == CardProductId;
}

// `length` units from the input, '0' to 'z' (in one string, made out of the
// search's view: a unit pushed at a time, traced, cost more than the scan of it).
FUZZ_UNTRACED std::u16string Units(fuzz::FuzzInput& input, size_t length) {
    std::u16string units(length, u'0');
    for (char16_t& unit : units) unit = static_cast<char16_t>(u'0' + input.Byte() % 75);
    return units;
}

// A path from the input: a card's, another device's, or any units, with an
// instance part of any length (long enough to outgrow the detail buffer).
std::u16string PathFrom(fuzz::FuzzInput& input) {
    uint8_t form = input.Byte();
    // Long ones around the 259 units that fit.
    size_t length = form & 0x80 ? 180 + input.Byte() % 100 : input.Byte() % 12;
    std::u16string instance = Units(input, length);
    switch (form % 4) {
        case 0:
            return emulator::CardPath(instance);
        case 1:
            return emulator::UsbPath(CardVendorId, static_cast<uint16_t>(input.Unit()), instance);
        case 2:
            return emulator::UsbPath(static_cast<uint16_t>(input.Unit()), CardProductId, instance);
        default:
            return u"\\\\?\\usb#" + instance;  // "vid_" only if the units happen to spell it
    }
}

std::u16string PathOf(const CardEntry& entry) { return std::u16string(entry.device.path); }

// Whether `path` is exactly the zero-terminated `units`. Out of the search's
// view: comparing long paths unit by unit, traced, took a tenth of each run.
FUZZ_UNTRACED bool Is(const std::u16string& path, const char16_t* units) {
    const char16_t* own = path.data();
    size_t i = 0;
    for (; i < path.size(); ++i) {
        if (units[i] != own[i] || units[i] == 0) return false;
    }
    return units[i] == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return 0;
    fuzz::FuzzInput input(data, size);
    fuzz::EmulatorRun run;
    std::vector<Device> devices;
    CardList list{};
    std::vector<std::u16string> mirror;  // the drop-down list's rows

    int rescans = 0;
    while (input.Left() > 0 && rescans < 8) {
        uint8_t operation = input.Byte();
        switch (operation % 6) {
            case 0:
            case 1: {
                if (devices.size() >= 12) break;
                Device device{PathFrom(input), operation % 6 == 0, true, {}, false};
                // Windows gives each device interface a path of its own.
                bool taken = false;
                for (const Device& other : devices) taken = taken || Is(other.path, device.path.c_str());
                if (taken) break;
                device.identity.cardType = input.Byte();
                device.identity.serialNumber = static_cast<uint32_t>(devices.size());
                device.listable = ListableWhenPlugged(device);
                if (device.card) {
                    emulator::AddCard(device.path, device.identity);
                } else {
                    emulator::AddDevice(device.path);
                }
                devices.push_back(std::move(device));
                break;
            }
            case 2:
                if (!devices.empty()) {
                    size_t which = input.Below(static_cast<uint32_t>(devices.size()));
                    devices[which].plugged = !devices[which].plugged;
                    if (devices[which].plugged) {
                        emulator::Plug(which);
                    } else {
                        emulator::Unplug(which);
                    }
                }
                break;
            case 3:
                // Some other rescan's fault: the one after this ends in it.
                emulator::SetEnumerationFault(input.Byte() % 8, emulator::Fault{21, 0, 1});
                [[fallthrough]];
            default: {
                ++rescans;
                CardTracker tracker = NewCardTracker();
                int steps = 0;
                bool removing = false;
                while (NextCardEvent(tracker, list)) {
                    FUZZ_CHECK(++steps < 200);
                    FUZZ_CHECK(list.count <= list.capacity);
                    if (tracker.event == CardEvent::CardAdded) {
                        FUZZ_CHECK(!removing);
                        FUZZ_CHECK(tracker.index == list.count - 1 && tracker.index == mirror.size());
                        FUZZ_CHECK(tracker.entry == &list.items[tracker.index]);
                        mirror.push_back(PathOf(*tracker.entry));
                    } else if (tracker.event == CardEvent::CardRemoved) {
                        FUZZ_CHECK(removing);
                        FUZZ_CHECK(tracker.index < list.count && tracker.index < mirror.size());
                        FUZZ_CHECK(tracker.entry == &list.items[tracker.index] && tracker.entry->present == 0);
                        FUZZ_CHECK(Is(mirror[tracker.index], tracker.entry->device.path));
                        mirror.erase(mirror.begin() + tracker.index);
                    } else {
                        removing = true;
                    }
                }
                DestroyScanSet(tracker);
                FUZZ_CHECK(emulator::HandlesHeld() == 0);

                // The mirror is the list, and each entry is the first answer of
                // a device of its own (the serial number is the device's
                // index), under that device's path.
                FUZZ_CHECK(mirror.size() == list.count);
                uint32_t answered = 0;  // a bit per device
                for (uint32_t i = 0; i < list.count; ++i) {
                    const CardEntry& entry = list.items[i];
                    FUZZ_CHECK(entry.info.serialNumber < devices.size());
                    FUZZ_CHECK((answered & 1u << entry.info.serialNumber) == 0);
                    answered |= 1u << entry.info.serialNumber;
                    const Device& source = devices[entry.info.serialNumber];
                    FUZZ_CHECK(Is(mirror[i], source.path.c_str()) && Is(source.path, entry.device.path));
                    FUZZ_CHECK(entry.info.cardType == source.identity.cardType);
                    FUZZ_CHECK(entry.device.vendorId == CardVendorId && entry.device.productId == CardProductId);
                    FUZZ_CHECK(i == 0 || !SamePath(entry.device.path, list.items[i - 1].device.path));
                }
                if (tracker.error != ErrorCode::Ok) {
                    FUZZ_CHECK(tracker.error == ErrorCode::NotReady && !removing);
                    break;
                }
                // After a rescan that ended normally: exactly the cards present.
                uint32_t listable = 0;
                for (size_t i = 0; i < devices.size(); ++i) {
                    if (!devices[i].listable || !devices[i].plugged) continue;
                    ++listable;
                    FUZZ_CHECK(answered & 1u << i);
                }
                FUZZ_CHECK(listable == list.count);
                for (uint32_t i = 0; i < list.count; ++i) FUZZ_CHECK(list.items[i].present == 1);
                break;
            }
        }
    }
    ReleaseCardList(list);
    FUZZ_CHECK(emulator::HeapBlocksHeld() == 0);
    return 0;
}
