/*
 * Maps an update's state to fixed words, through one switch for the line a user reads and another
 * for the word scripts read. Both hand out string literals, so a caller must not free the result.
 * A number that names no state matches no case and reaches the return below the switch.
 */
#include "update/update_state_text.h"

// A switch with no default, not a table: a new state without its words does
// not compile (-Wswitch) quietly into the wrong line.
const char16_t* UpdateStateText(UpdateState state) {
    switch (state) {
        case UpdateState::CheckImage:
            return u"";
        case UpdateState::SwitchToBootloader:
            return u"Switching Card to Bootloader";
        case UpdateState::StartUpdate:
            return u"Start Firmware Update";
        case UpdateState::WriteBlocks:
            return u"Loading Firmware";
        case UpdateState::SwitchToApplication:
            return u"Switching Card to Application";
        case UpdateState::UpdateSucceeded:
            return u"Firmware Update Successful";
        case UpdateState::ImageRejected:
            return u"Error Invalid Firmware for Card";
        case UpdateState::WaitTimedOut:
            return u"Timeout while Waiting for Card";
        case UpdateState::UpdateFailed:
            return u"Update Failed";
    }
    // For example 9, one past UpdateFailed: it reads the same as CheckImage.
    return u"";
}

const char* OutcomeWord(UpdateState state) {
    switch (state) {
        case UpdateState::UpdateSucceeded:
            return "updated";
        case UpdateState::ImageRejected:
            return "rejected";
        case UpdateState::WaitTimedOut:
            return "timedOut";
        case UpdateState::UpdateFailed:
            return "failed";
        case UpdateState::CheckImage:
        case UpdateState::SwitchToBootloader:
        case UpdateState::StartUpdate:
        case UpdateState::WriteBlocks:
        case UpdateState::SwitchToApplication:
            break;
    }
    // Ongoing states and numbers that name no state both end here, so test for null before using
    // the word.
    return nullptr;
}
