// Why a device with the cards' ids, plugged in, cannot be used: it counts as
// a card all the same (it takes part in "several cards, none chosen" and in
// --all), and the user is told this.
#pragma once

#include <cstdint>

#include "usb/error_code.h"

enum class DeviceProblem : uint8_t {
    None = 0,       // it answered: a card that can be updated
    AccessDenied,   // the user may not open it
    Gone,           // it went away between the enumeration and the question
    NoAnswer,       // opened, but its answer never came
    UnknownAnswer,  // it answered in no form this program knows
    NoDriver,       // the system cannot open it for a program's requests
    Failed,         // opening or asking it failed otherwise (another program may hold it)
};

// What asking the device for its identity gave, as a problem (None for Ok).
DeviceProblem ProblemOf(ErrorCode query);

// "no permission to open it": the reason, for a line about the device.
const char* ProblemText(DeviceProblem problem);

// "accessDenied": the reason for scripts (list --json, update --json).
const char* ProblemWord(DeviceProblem problem);
