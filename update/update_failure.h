// Why an update did not succeed, as the engine saw it: where it stopped, the
// request that failed (if one did), the error the card port gave for it, and
// for a wait, what answered at the card's port when the wait gave up. The
// front ends turn it into words and JSON (update/failure_text.h); the
// window's status line stays the final state's own text.
#pragma once

#include <cstdint>

#include "update/update_state.h"
#include "usb/card_info.h"
#include "usb/error_code.h"

// The request the engine was making when the update ended.
enum class FailedRequest : uint8_t {
    None = 0,            // none: the image, the card's answer or a wait decided
    Open = 1,            // opening the card's device
    ClaimInterface = 2,  // claiming its interface
    AskIdentity = 3,     // asking the card who it is
    SwitchToBootloader = 4,
    StartUpdate = 5,
    WriteBlock = 6,
    SwitchToApplication = 7,
};

enum class FailureCause : uint8_t {
    None = 0,             // the update succeeded
    NoCard = 1,           // there was no card to update
    ImageInvalid = 2,     // the image failed its check; the card heard nothing
    ImageNotForCard = 3,  // the image is made for another card type
    AnotherCard = 4,      // the card that answered is not the one chosen (`seen`)
    UnknownMode = 5,      // the card answered in a mode the updater does not know
    RequestFailed = 6,    // `request` failed with `error`
    NothingAtPort = 7,    // a wait ended with nothing answering at the port
    OtherCardAtPort = 8,  // a wait ended with another card (`seen`) at the port
    WrongMode = 9,        // a wait ended with the card still in the other mode
    CouldNotReopen = 10,  // the card came back but could not be opened again (`error`)
    WrongVersion = 11,    // the card came back running `seen.firmwareVersion`
};

struct UpdateFailure {
    UpdateState stage = UpdateState::CheckImage;  // the state the update was in
    FailureCause cause = FailureCause::None;
    FailedRequest request = FailedRequest::None;
    uint32_t block = 0;               // for WriteBlock: which one, from 1
    uint32_t blocks = 0;              // and of how many
    ErrorCode error = ErrorCode::Ok;  // the port's error for the request, or a wait's last one
    CardInfo seen{};               // what answered last (cause AnotherCard, OtherCardAtPort, WrongMode, WrongVersion)
    uint16_t expectedVersion = 0;  // the image's version
};
