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

// Which kind of state a number is. A switch with every state named and no
// default: a new state not given its kind does not compile (-Wswitch), where
// a comparison of numbers would sort it by where its number happens to fall.
enum class UpdateStateKind : uint8_t { NotAState, Ongoing, Final };

constexpr UpdateStateKind KindOf(uint32_t value) {
    switch (static_cast<UpdateState>(value)) {
        case CheckImage:
        case SwitchToBootloader:
        case StartUpdate:
        case WriteBlocks:
        case SwitchToApplication:
            return UpdateStateKind::Ongoing;
        case UpdateSucceeded:
        case ImageRejected:
        case WaitTimedOut:
        case UpdateFailed:
            return UpdateStateKind::Final;
    }
    return UpdateStateKind::NotAState;
}

// Whether a number read back (from the job, from an atomic) is a state at all.
constexpr bool IsUpdateState(uint32_t value) { return KindOf(value) != UpdateStateKind::NotAState; }

// The update has ended in this state.
constexpr bool IsFinalState(uint32_t value) { return KindOf(value) == UpdateStateKind::Final; }

// The image was found fit and the card may have been asked to restart or to
// take it: every state but the first.
constexpr bool IsPastImageCheck(uint32_t value) { return IsUpdateState(value) && value != CheckImage; }
