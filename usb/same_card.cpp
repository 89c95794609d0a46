#include "usb/same_card.h"

namespace {

// A short form writes its 12 id bytes as 24 hex digits, a long form gives the
// 24 characters as the card sent them; either way all 24 are compared, so two
// cards whose ids differ only at the end are two cards.
bool SameUniqueId(const CardInfo& a, const CardInfo& b) {
    static_assert(sizeof a.uniqueId == UniqueIdLength + 1, "24 characters, then a 0");
    for (uint32_t i = 0; i < UniqueIdLength; ++i) {
        if (a.uniqueId[i] != b.uniqueId[i]) return false;
    }
    return true;
}

bool CarriesSerial(const CardInfo& info) { return info.longForm == 0; }

}  // namespace

bool SameCard(const CardInfo& reference, const CardInfo& answer) {
    if (reference.cardType != answer.cardType) return false;
    if (!SameUniqueId(reference, answer)) return false;
    if (CarriesSerial(reference) && CarriesSerial(answer)) return reference.serialNumber == answer.serialNumber;
    return true;
}
