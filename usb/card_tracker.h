// One rescan of the plugged-in cards against the CardList: each step brings
// the list one change closer to the devices present and reports that change,
// so a drop-down list can follow it index for index. Every arrival comes
// first, in enumeration order, then one NoEvent, then every removal in list
// order. Only cards not yet listed are asked for their identity.
#pragma once

#include <cstdint>

#include "usb/card_list.h"
#include "usb/device_scan.h"
#include "usb/error_code.h"

enum class CardEvent : uint32_t {
    NoEvent = 0,      // the step that ends the arrivals, and the step after a removal
    CardRemoved = 1,  // the entry at index is gone; it leaves the list at the next step
    CardAdded = 2,    // a new entry was appended at index, the list's last place
};

struct CardTracker {
    CardEvent event;
    ErrorCode error;   // Ok, or the scan failure that ended the rescan
    uint32_t index;    // the reported entry; in the removal pass also the cursor
    CardEntry* entry;  // the reported entry, valid until the next step
    DeviceScan scan;   // the arrival pass's enumeration
    uint8_t started;
    uint8_t removalPass;
};

// A tracker for one rescan: nothing reported, a fresh scan, not started.
CardTracker NewCardTracker();

// Lets a caller pass over a freshly identified card as if it had not answered.
using RejectTest = bool (*)(const CardEntry& entry);

// One step: true when it reported something in `event` (NoEvent included),
// false when the rescan is over, with `error` telling whether it ended
// normally. A scan failure ends it at once, without a removal pass. A card
// that cannot be identified or stored is not listed and is tried again at
// the next rescan.
bool NextCardEvent(CardTracker& tracker, CardList& list, RejectTest reject = nullptr);

// For the owner, after the last step: destroys the scan's device information set.
void DestroyScanSet(CardTracker& tracker);
