#include "update/failure_text.h"

#include "text/unicode.h"
#include "text/utf8_text.h"
#include "update/update_job.h"
#include "usb/card_text.h"

namespace {

// What went wrong with a request, for a person: "permission denied". Every
// code named, so that a new one does not fall silently into "failed".
const char* ErrorText(ErrorCode error) {
    switch (error) {
        case ErrorCode::Ok:
            return "no error";
        case ErrorCode::Failed:
            return "an unexpected error";
        case ErrorCode::InvalidArgument:
            return "the system refused the request's arguments";
        case ErrorCode::OutOfMemory:
            return "out of memory";
        case ErrorCode::BufferTooSmall:
            return "the answer did not fit";
        case ErrorCode::EndOfFile:
            return "the answer ended early";
        case ErrorCode::BadResponse:
            return "it answered in no form this program knows";
        case ErrorCode::AccessDenied:
            return "permission denied";
        case ErrorCode::NotSupported:
            return "its driver does not support it";
        case ErrorCode::InvalidHandle:
            return "it was not open";
        case ErrorCode::NotOpen:
            return "it was not open";
        case ErrorCode::NotReady:
            return "it was not ready";
        case ErrorCode::NoDevice:
            return "the card was gone";
        case ErrorCode::UnreportedFailure:
            return "no reason was given";
        case ErrorCode::NotFound:
            return "nothing was found at its port";
        case ErrorCode::AlreadyExists:
            return "it already exists";
        case ErrorCode::TooLarge:
            return "too large";
        case ErrorCode::DiskFull:
            return "the disk is full";
        case ErrorCode::BrokenPipe:
            return "the connection broke";
        case ErrorCode::TimedOut:
            return "no answer in time";
        case ErrorCode::DataError:
            return "the data was damaged on the way";
        case ErrorCode::Stalled:
            return "the card refused it";
        case ErrorCode::Busy:
            return "another program is using it";
        case ErrorCode::Cancelled:
            return "it was cancelled";
    }
    return "an unexpected error";
}

// The request as the subject of a sentence: "block 3 of 5".
void AppendRequestName(ByteBuffer& line, const UpdateFailure& failure) {
    switch (failure.request) {
        case FailedRequest::None:
            AppendAscii(line, "the update");
            return;
        case FailedRequest::Open:
            AppendAscii(line, "opening the card");
            return;
        case FailedRequest::ClaimInterface:
            AppendAscii(line, "claiming the card's USB interface");
            return;
        case FailedRequest::AskIdentity:
            AppendAscii(line, "the identity request");
            return;
        case FailedRequest::SwitchToBootloader:
            AppendAscii(line, "the request to restart in its bootloader");
            return;
        case FailedRequest::StartUpdate:
            AppendAscii(line, "the start request");
            return;
        case FailedRequest::WriteBlock:
            AppendAscii(line, "block ");
            AppendNumber(line, failure.block);
            AppendAscii(line, " of ");
            AppendNumber(line, failure.blocks);
            return;
        case FailedRequest::SwitchToApplication:
            AppendAscii(line, "the request to restart in its application");
            return;
    }
}

// The limit the port had for the request: the start and the blocks go with
// the control pipe's own, every other request with the system's.
bool HasPipeTimeout(FailedRequest request) {
    return request == FailedRequest::StartUpdate || request == FailedRequest::WriteBlock;
}

void AppendSeconds(ByteBuffer& line, uint32_t milliseconds) {
    AppendNumber(line, milliseconds / 1000);
    AppendAscii(line, " s");
}

// A request that the port reported as failed, said by what the error means
// for it.
void AppendRequestFailed(ByteBuffer& line, const UpdateFailure& failure) {
    bool opening = failure.request == FailedRequest::Open || failure.request == FailedRequest::ClaimInterface;
    if (opening && failure.error == ErrorCode::NoDevice) {
        AppendAscii(line, "the card was unplugged while it was being opened");
        return;
    }
    if (opening) {
        AppendAscii(line, failure.request == FailedRequest::Open ? "the card could not be opened: "
                                                                 : "the card's USB interface could not be claimed: ");
        AppendAscii(line, ErrorText(failure.error));
        return;
    }
    switch (failure.error) {
        case ErrorCode::Stalled:
            AppendRequestName(line, failure);
            AppendAscii(line, " was refused by the card");
            return;
        case ErrorCode::NoDevice:
            AppendAscii(line, "the card was unplugged while ");
            AppendRequestName(line, failure);
            AppendAscii(line, " was sent");
            return;
        case ErrorCode::TimedOut:
            AppendAscii(line, "the card did not answer ");
            AppendRequestName(line, failure);
            if (HasPipeTimeout(failure.request)) {
                AppendAscii(line, " within ");
                AppendSeconds(line, ControlPipeTimeout);
            } else {
                AppendAscii(line, " in time");
            }
            return;
        default:
            AppendRequestName(line, failure);
            AppendAscii(line, " failed: ");
            AppendAscii(line, ErrorText(failure.error));
            return;
    }
}

void AppendModeWords(ByteBuffer& line, CardMode mode) {
    switch (mode) {
        case CardMode::Application:
            AppendAscii(line, "its application");
            return;
        case CardMode::Bootloader:
            AppendAscii(line, "its bootloader");
            return;
        case CardMode::NoAnswer:
            break;
    }
    AppendAscii(line, "mode ");
    AppendNumber(line, ModeByte(mode));
}

void AppendWaitLimit(ByteBuffer& line) {
    AppendAscii(line, " within ");
    AppendNumber(line, static_cast<uint32_t>(ModeWaitLimit));
    AppendAscii(line, " s");
}

// "key": "word", or "key": null; then the comma for the next key.
void AppendJsonWord(ByteBuffer& line, const char* key, const char* word) {
    AppendAscii(line, "\"");
    AppendAscii(line, key);
    AppendAscii(line, "\": ");
    if (word == nullptr) {
        AppendAscii(line, "null");
    } else {
        AppendAscii(line, "\"");
        AppendAscii(line, word);
        AppendAscii(line, "\"");
    }
    AppendAscii(line, ", ");
}

const char* StageWord(UpdateState stage) {
    switch (stage) {
        case UpdateState::CheckImage:
            return "checkImage";
        case UpdateState::SwitchToBootloader:
            return "switchToBootloader";
        case UpdateState::StartUpdate:
            return "startUpdate";
        case UpdateState::WriteBlocks:
            return "writeBlocks";
        case UpdateState::SwitchToApplication:
            return "switchToApplication";
        case UpdateState::UpdateSucceeded:
            return "updateSucceeded";
        case UpdateState::ImageRejected:
            return "imageRejected";
        case UpdateState::WaitTimedOut:
            return "waitTimedOut";
        case UpdateState::UpdateFailed:
            return "updateFailed";
    }
    return nullptr;
}

const char* CauseWord(FailureCause cause) {
    switch (cause) {
        case FailureCause::None:
            return nullptr;
        case FailureCause::NoCard:
            return "noCard";
        case FailureCause::ImageInvalid:
            return "imageInvalid";
        case FailureCause::ImageNotForCard:
            return "imageNotForCard";
        case FailureCause::AnotherCard:
            return "anotherCard";
        case FailureCause::UnknownMode:
            return "unknownMode";
        case FailureCause::RequestFailed:
            return "requestFailed";
        case FailureCause::NothingAtPort:
            return "nothingAtPort";
        case FailureCause::OtherCardAtPort:
            return "otherCardAtPort";
        case FailureCause::WrongMode:
            return "wrongMode";
        case FailureCause::CouldNotReopen:
            return "couldNotReopen";
        case FailureCause::WrongVersion:
            return "wrongVersion";
    }
    return nullptr;
}

const char* RequestWord(FailedRequest request) {
    switch (request) {
        case FailedRequest::None:
            return nullptr;
        case FailedRequest::Open:
            return "open";
        case FailedRequest::ClaimInterface:
            return "claimInterface";
        case FailedRequest::AskIdentity:
            return "identity";
        case FailedRequest::SwitchToBootloader:
            return "switchToBootloader";
        case FailedRequest::StartUpdate:
            return "startUpdate";
        case FailedRequest::WriteBlock:
            return "writeBlock";
        case FailedRequest::SwitchToApplication:
            return "switchToApplication";
    }
    return nullptr;
}

// The causes that name a card that answered.
bool HasSeen(FailureCause cause) {
    return cause == FailureCause::AnotherCard || cause == FailureCause::OtherCardAtPort ||
           cause == FailureCause::WrongMode || cause == FailureCause::WrongVersion ||
           cause == FailureCause::ImageNotForCard || cause == FailureCause::UnknownMode;
}

void AppendSeenJson(ByteBuffer& line, const CardInfo& seen) {
    uint8_t storage[64];
    ByteBuffer name = BufferOver(storage);
    AppendCardName(name, seen);
    AppendAscii(line, "{\"name\": ");
    AppendJsonString(line, SliceOf(name));
    AppendAscii(line, ", \"cardType\": ");
    AppendNumber(line, seen.cardType);
    AppendAscii(line, ", \"serial\": ");
    AppendSerialJson(line, seen);
    AppendAscii(line, ", \"mode\": \"");
    AppendMode(line, seen.mode);
    AppendAscii(line, "\", \"firmware\": \"");
    AppendVersion(line, seen.firmwareVersion);
    AppendAscii(line, "\"}");
}

}  // namespace

void AppendFailureWords(ByteBuffer& line, const UpdateFailure& failure) {
    switch (failure.cause) {
        case FailureCause::None:
            return;
        case FailureCause::NoCard:
            AppendAscii(line, "no card was chosen");
            return;
        case FailureCause::ImageInvalid:
            AppendAscii(line, "the image is damaged or incomplete");
            return;
        case FailureCause::ImageNotForCard:
            AppendAscii(line, "the image is not for this card's type");
            return;
        case FailureCause::AnotherCard:
            AppendAscii(line, "another card (");
            AppendCardName(line, failure.seen);
            AppendAscii(line, ") answered at its port");
            return;
        case FailureCause::UnknownMode:
            AppendAscii(line, "the card answered in a mode this program does not know (");
            AppendNumber(line, ModeByte(failure.seen.mode));
            AppendAscii(line, ")");
            return;
        case FailureCause::RequestFailed:
            AppendRequestFailed(line, failure);
            return;
        case FailureCause::NothingAtPort:
            AppendAscii(line, "the card did not come back");
            AppendWaitLimit(line);
            // Nothing there, or gone again, says no more than that; any
            // other last error is what a person can look into.
            if (failure.error != ErrorCode::Ok && failure.error != ErrorCode::NotFound &&
                failure.error != ErrorCode::NoDevice) {
                AppendAscii(line, " (the last try: ");
                AppendAscii(line, ErrorText(failure.error));
                AppendAscii(line, ")");
            }
            return;
        case FailureCause::OtherCardAtPort:
            AppendAscii(line, "another card (");
            AppendCardName(line, failure.seen);
            AppendAscii(line, ") answered at its port");
            return;
        case FailureCause::WrongMode:
            // It may never have left: the wait cannot tell.
            AppendAscii(line, "the card answered in ");
            AppendModeWords(line, failure.seen.mode);
            AppendAscii(line, ", not in ");
            AppendModeWords(
                line, failure.stage == UpdateState::SwitchToBootloader ? CardMode::Bootloader : CardMode::Application);
            return;
        case FailureCause::CouldNotReopen:
            if (failure.error == ErrorCode::NoDevice || failure.error == ErrorCode::NotFound) {
                AppendAscii(line, "the card came back but was gone again before it could be opened");
                return;
            }
            AppendAscii(line, "the card came back but could not be opened: ");
            AppendAscii(line, ErrorText(failure.error));
            return;
        case FailureCause::WrongVersion:
            AppendAscii(line, "the card came back running ");
            AppendVersion(line, failure.seen.firmwareVersion);
            AppendAscii(line, ", not ");
            AppendVersion(line, failure.expectedVersion);
            return;
    }
}

void AppendFailureJson(ByteBuffer& line, const UpdateFailure& failure) {
    AppendAscii(line, "{");
    AppendJsonWord(line, "stage", StageWord(failure.stage));
    AppendJsonWord(line, "cause", CauseWord(failure.cause));
    AppendJsonWord(line, "request", RequestWord(failure.request));
    bool block = failure.request == FailedRequest::WriteBlock;
    AppendAscii(line, "\"block\": ");
    if (block) {
        AppendNumber(line, failure.block);
        AppendAscii(line, ", \"blocks\": ");
        AppendNumber(line, failure.blocks);
    } else {
        AppendAscii(line, "null, \"blocks\": null");
    }
    AppendAscii(line, ", ");
    AppendJsonWord(line, "error", failure.error == ErrorCode::Ok ? nullptr : ErrorWord(failure.error));
    AppendAscii(line, "\"seen\": ");
    if (HasSeen(failure.cause)) {
        AppendSeenJson(line, failure.seen);
    } else {
        AppendAscii(line, "null");
    }
    AppendAscii(line, ", \"expected\": ");
    if (failure.expectedVersion == 0) {
        AppendAscii(line, "null");
    } else {
        AppendAscii(line, "\"");
        AppendVersion(line, failure.expectedVersion);
        AppendAscii(line, "\"");
    }
    AppendAscii(line, ", \"text\": ");
    uint8_t storage[256];  // the longest words hold two names and a few numbers
    ByteBuffer words = BufferOver(storage);
    AppendFailureWords(words, failure);
    AppendJsonString(line, SliceOf(words));
    AppendAscii(line, "}");
}

const char* ErrorWord(ErrorCode error) {
    // A closed set, for scripts and traces to switch on: the errors a card
    // port gives for a card; whatever else goes by "failed".
    switch (error) {
        case ErrorCode::Ok:
            return "ok";
        case ErrorCode::TimedOut:
            return "timedOut";
        case ErrorCode::NoDevice:
            return "deviceGone";
        case ErrorCode::Stalled:
            return "stalled";
        case ErrorCode::Busy:
            return "busy";
        case ErrorCode::Cancelled:
            return "cancelled";
        case ErrorCode::AccessDenied:
            return "accessDenied";
        case ErrorCode::NotFound:
            return "notFound";
        case ErrorCode::UnreportedFailure:
            return "unreported";  // refused with no reason given: what it means is the request's
        default:
            return "failed";
    }
}
