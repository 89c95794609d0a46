// The devices with the cards' ids plugged in right now, each asked for its
// identity once. One that could not be asked is kept too, with why: a card
// the user cannot open is still plugged in, and choosing "the only card" or
// updating "all of them" without it would be choosing for the user.
#pragma once

#include <cstdint>

#include "cli/device_problem.h"
#include "usb/card_info.h"
#include "usb/error_code.h"

struct PluggedCard {
    CardEntry entry;        // the device always; its info only when problem is None
    DeviceProblem problem;  // None: it answered and can be updated
};

// Empty: all zero. The items come from the process heap.
struct PluggedCards {
    PluggedCard* items;
    uint32_t count;
    // Ok only when every device was enumerated and kept. Otherwise the list
    // may lack some, and whatever depends on knowing them all ("the only
    // card", "the one card with that serial") cannot be decided.
    ErrorCode scan;
};

// Fills the empty `plugged`, in enumeration order, one entry a device path
// (a port that shows twice, as a card's old entry may beside the one that
// came back, is kept once, by its answer if either answered). Its owner
// releases it.
void FindPluggedCards(PluggedCards& plugged);
void ReleasePluggedCards(PluggedCards& plugged);

// How many of the entries answered.
uint32_t UsableCount(const PluggedCards& plugged);

// What to tell the user of a card that could not be opened for lack of
// permission: set by the front end's platform part where it has something to
// say (on Linux, the udev rule). Left null, such a card is only listed with
// its reason.
using AccessAdvice = void (*)(const char16_t* path);
extern AccessAdvice accessAdvice;

// The error for no device at all, with what to check: the platform part sets
// its own words (on Linux, the cable and the udev rule). The default is the
// Windows one, which the emulator models: a card without its driver is not
// listed as a USB device there.
extern const char* noCardMessage;
