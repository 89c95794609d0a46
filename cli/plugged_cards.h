// The cards plugged in right now, each asked for its identity once.
#pragma once

#include <cstdint>

#include "usb/card_list.h"
#include "usb/error_code.h"

// Fills the empty `list` with every card that answered, in enumeration
// order. Gives the enumeration's own failure, or Ok; the list holds what was
// found either way, and its owner releases it.
ErrorCode FindPluggedCards(CardList& list);

// What to tell the user of a card that could not be opened for lack of
// permission: set by the front end's platform part where it has something to
// say (on Linux, the udev rule). Left null, such a card is only not listed.
using AccessAdvice = void (*)(const char16_t* path);
extern AccessAdvice accessAdvice;

// How many cards the last FindPluggedCards could not open for lack of
// permission (counted only where there is advice to give): with none listed,
// "no card found" would be the wrong thing to say.
uint32_t CardsDenied();
