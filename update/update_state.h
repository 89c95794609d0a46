// The states of one firmware update. Four are final.
#pragma once

#include <cstdint>

enum UpdateState : uint32_t {
    CheckImage = 0,
    SwitchToBootloader = 1,
    StartUpdate = 2,
    WriteBlocks = 3,
    SwitchToApplication = 4,
    UpdateSucceeded = 5,
    ImageRejected = 6,
    WaitTimedOut = 7,
    UpdateFailed = 8,
};

// Each fact about the states is a switch with every state named and no
// default, so a new state that is not given its place here does not compile
// (-Wswitch) instead of being sorted by where its number happens to fall.

// Whether a number read back (from the job, from an atomic) is a state at all.
constexpr bool IsUpdateState(uint32_t value) {
    switch (static_cast<UpdateState>(value)) {
        case CheckImage:
        case SwitchToBootloader:
        case StartUpdate:
        case WriteBlocks:
        case SwitchToApplication:
        case UpdateSucceeded:
        case ImageRejected:
        case WaitTimedOut:
        case UpdateFailed:
            return true;
    }
    return false;
}

// The update has ended in this state; only a state can be final.
constexpr bool IsFinalState(uint32_t value) {
    switch (static_cast<UpdateState>(value)) {
        case CheckImage:
        case SwitchToBootloader:
        case StartUpdate:
        case WriteBlocks:
        case SwitchToApplication:
            return false;
        case UpdateSucceeded:
        case ImageRejected:
        case WaitTimedOut:
        case UpdateFailed:
            return true;
    }
    return false;
}
