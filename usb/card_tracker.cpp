/*
 * Compares the cards plugged in with a CardList, one change per call of NextCardEvent. The first
 * call clears every present mark; the arrival pass then sets the mark again for each listed card
 * it finds and appends new ones. When the scan ends normally, the removal pass reports the entries
 * still unmarked. The tracker keeps the position between calls, so the same tracker and list must
 * be passed until a call returns false, and a new rescan needs a new tracker.
 */
#include "usb/card_tracker.h"

#include "usb/identity.h"
#include "usb/vendor_request.h"

namespace {

CardEntry* FindListed(CardList& list, const char16_t* path) {
    for (uint32_t i = 0; i < list.count; ++i) {
        if (SamePath(list.items[i].device.path, path)) return &list.items[i];
    }
    return nullptr;
}

bool ArrivalStep(CardTracker& tracker, CardList& list, RejectTest reject) {
    while (NextDevice(tracker.scan)) {
        CardEntry* listed = FindListed(list, tracker.scan.device.path);
        if (listed != nullptr) {
            listed->present = 1;
            continue;
        }
        CardEntry fresh{};
        // A successful query also sets present, so the removal pass keeps the new entry.
        if (QueryIdentity(fresh, tracker.scan.device) != ErrorCode::Ok) continue;
        if (reject != nullptr && reject(fresh)) continue;
        if (!AddEntry(list, fresh)) continue;  // no room now; the next rescan tries again
        tracker.event = CardEvent::CardAdded;
        tracker.error = ErrorCode::Ok;
        tracker.index = list.count - 1;
        tracker.entry = &list.items[tracker.index];
        return true;
    }
    // After a failed scan, unmarked cards may simply not have been reached, so no removal pass may
    // follow.
    if (tracker.scan.error != ErrorCode::Ok) {
        tracker.error = tracker.scan.error;
        return false;
    }
    tracker.removalPass = 1;
    tracker.index = 0;
    tracker.event = CardEvent::NoEvent;
    return true;
}

bool RemovalStep(CardTracker& tracker, CardList& list) {
    // Deletes the entry reported by the previous step, which had to stay in place while the caller
    // used it. The index does not advance, because the next entry slides into it: with B gone from
    // A, B, C, step one reports index 1 and the next moves C there and tests it.
    if (tracker.event == CardEvent::CardRemoved && tracker.index < list.count &&
        list.items[tracker.index].present == 0) {
        for (uint32_t i = tracker.index; i + 1 < list.count; ++i) list.items[i] = list.items[i + 1];
        --list.count;
        tracker.event = CardEvent::NoEvent;
    }
    for (; tracker.index < list.count; ++tracker.index) {
        if (list.items[tracker.index].present == 0) {
            tracker.event = CardEvent::CardRemoved;
            tracker.entry = &list.items[tracker.index];
            return true;
        }
    }
    return false;
}

}  // namespace

CardTracker NewCardTracker() {
    CardTracker tracker{};
    tracker.event = CardEvent::NoEvent;
    tracker.error = ErrorCode::Ok;
    tracker.index = 0;
    tracker.entry = nullptr;
    tracker.scan = NewDeviceScan();
    tracker.started = 0;
    tracker.removalPass = 0;
    return tracker;
}

bool NextCardEvent(CardTracker& tracker, CardList& list, RejectTest reject) {
    if (tracker.started == 0) {
        tracker.started = 1;
        tracker.removalPass = 0;
        for (uint32_t i = 0; i < list.count; ++i) list.items[i].present = 0;
        // Set before the first NextDevice call, so other USB devices are never opened or asked for
        // an identity.
        tracker.scan.vendorFilter = CardVendorId;
        tracker.scan.productFilter = CardProductId;
    }
    if (tracker.removalPass == 0) return ArrivalStep(tracker, list, reject);
    return RemovalStep(tracker, list);
}

void DestroyScanSet(CardTracker& tracker) { DestroyScanSet(tracker.scan); }
