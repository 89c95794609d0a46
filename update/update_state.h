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

constexpr bool IsFinalState(uint32_t state) { return state >= UpdateSucceeded; }
