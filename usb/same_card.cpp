#include "usb/same_card.h"

namespace {

// Both answers fill all 24 characters; a short form writes them as hex
// digits, a long form as the card sent them.
bool SameUniqueId(const CardInfo& a, const CardInfo& b) {
    for (uint32_t i = 0; i < sizeof a.uniqueId; ++i) {
        if (a.uniqueId[i] != b.uniqueId[i]) return false;
    }
    return true;
}

}  // namespace

bool SameCard(const CardInfo& a, const CardInfo& b) {
    if (a.cardType != b.cardType) return false;
    bool bothHaveSerial = a.longForm == 0 && b.longForm == 0;
    if (bothHaveSerial && a.serialNumber != b.serialNumber) return false;
    return SameUniqueId(a, b);
}
