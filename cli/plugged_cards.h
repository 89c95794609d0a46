// The cards plugged in right now, each asked for its identity once.
#pragma once

#include "usb/card_list.h"
#include "usb/error_code.h"

// Fills the empty `list` with every card that answered, in enumeration
// order. Gives the enumeration's own failure, or Ok; the list holds what was
// found either way, and its owner releases it.
ErrorCode FindPluggedCards(CardList& list);
