// The states of one firmware update. Four are final.
#pragma once

#include <cstdint>

enum class UpdateState : uint32_t {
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

// Which kind of state a value is: one read back (from the job, from an
// atomic) may be a number that names no state. A switch with every state
// named and no default: a new state not given its kind does not compile
// (-Wswitch), where a comparison of numbers would sort it by where its number
// happens to fall.
enum class UpdateStateKind : uint8_t { NotAState, Ongoing, Final };

constexpr UpdateStateKind KindOf(UpdateState state) {
    switch (state) {
        case UpdateState::CheckImage:
        case UpdateState::SwitchToBootloader:
        case UpdateState::StartUpdate:
        case UpdateState::WriteBlocks:
        case UpdateState::SwitchToApplication:
            return UpdateStateKind::Ongoing;
        case UpdateState::UpdateSucceeded:
        case UpdateState::ImageRejected:
        case UpdateState::WaitTimedOut:
        case UpdateState::UpdateFailed:
            return UpdateStateKind::Final;
    }
    return UpdateStateKind::NotAState;
}

// Whether a value read back is a state at all.
constexpr bool IsUpdateState(UpdateState state) { return KindOf(state) != UpdateStateKind::NotAState; }

// The update has ended in this state.
constexpr bool IsFinalState(UpdateState state) { return KindOf(state) == UpdateStateKind::Final; }

// The image was found fit and the card may have been asked to restart or to
// take it: every state but the first.
constexpr bool IsPastImageCheck(UpdateState state) { return IsUpdateState(state) && state != UpdateState::CheckImage; }
