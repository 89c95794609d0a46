// Whether two identity answers come from the same card. A path says only
// where a card is plugged in; another card can answer there after a swap or
// a restart, so the update trusts the answer, not the path.
#pragma once

#include "usb/card_info.h"

// The same card type, and the same serial number and unique id wherever both
// answers carry one: a 36-byte answer has no serial number, so against it
// only the unique id counts.
bool SameCard(const CardInfo& a, const CardInfo& b);
