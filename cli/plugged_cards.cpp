#include "cli/plugged_cards.h"

#include "usb/card_tracker.h"

ErrorCode FindPluggedCards(CardList& list) {
    // The tracker brings a list up to date; from an empty one, every step
    // of its arrival pass is a card found.
    CardTracker tracker = NewCardTracker();
    while (NextCardEvent(tracker, list)) {
    }
    DestroyScanSet(tracker);
    return tracker.error;
}
