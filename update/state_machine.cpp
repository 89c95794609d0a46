// The update state machine. Each call of Step does one bounded piece of work:
// check the image, send one request, send all blocks, or poll the card once.
#include "firmware/image.h"
#include "platform/card_port.h"
#include "platform/kernel.h"
#include "update/update_job.h"
#include "update/update_payloads.h"
#include "usb/error_code.h"
#include "usb/identity.h"
#include "usb/same_card.h"
#include "usb/vendor_request.h"

namespace {

bool Enter(UpdateJob& job, UpdateState next) {
    job.state = next;
    job.firstEntry = 1;
    return true;
}

uint16_t ImageVersion(const UpdateJob& job) {
    ImageHeader header;
    return ParseImageHeader(job.image, job.imageSize, &header) ? header.version : 0;
}

UpdateFailure Reason(FailureCause cause, FailedRequest request = FailedRequest::None, ErrorCode error = ErrorCode::Ok) {
    UpdateFailure reason;
    reason.cause = cause;
    reason.request = request;
    reason.error = error;
    return reason;
}

UpdateFailure Reason(FailureCause cause, const CardInfo& seen) {
    UpdateFailure reason = Reason(cause);
    reason.seen = seen;
    return reason;
}

// Ends the update in `final` for `reason`, told from the state it was in.
bool EndWith(UpdateJob& job, UpdateState final, UpdateFailure reason) {
    reason.stage = job.state;
    reason.expectedVersion = ImageVersion(job);
    job.failure = reason;
    return Enter(job, final);
}

// What a wait would say if it gave up now: kept from poll to poll, so the
// one that ends it tells what was seen last.
void Saw(UpdateJob& job, const UpdateFailure& sighting) { job.failure = sighting; }

// A poll that reached nothing. A device that is there but would not let the
// updater in (a restart that lost the permission to open it, another program
// that took it) is told apart from a port with nothing at it.
UpdateFailure PollFailed(ErrorCode error) {
    bool deviceThere = error == ErrorCode::AccessDenied || error == ErrorCode::Busy;
    return Reason(deviceThere ? FailureCause::CouldNotReopen : FailureCause::NothingAtPort, FailedRequest::AskIdentity,
                  error);
}

// A card answered: another than the one awaited, or that one in the other mode.
UpdateFailure Sighting(const UpdateJob& job, const CardInfo& answer) {
    bool ours = SameCard(job.reference, answer);
    return Reason(ours ? FailureCause::WrongMode : FailureCause::OtherCardAtPort, answer);
}

// What answers at the job's path now, asked once. The pressed card's record
// in `target` stays as it was: a poll only says who is there.
ErrorCode PollPath(UpdateJob& job, CardInfo& answer) {
    CardEntry polled{};
    // When it began: a thread held up inside the poll may have looked long
    // before the poll returns.
    job.lastPollAt = ElapsedSeconds(job.timer);
    ErrorCode result = QueryIdentity(polled, job.target.device);
    if (result == ErrorCode::Ok) answer = polled.info;
    return result;
}

// The pressed card answers in the awaited mode. Any other card at the path
// (plugged in there meanwhile, or a card that came back as another) is not
// the one being updated and is never sent anything.
bool IsOurCardIn(const UpdateJob& job, CardMode awaited, const CardInfo& answer) {
    return answer.mode == awaited && SameCard(job.reference, answer);
}

// One poll of a wait for `awaited`: true when the pressed card answered in
// it; otherwise what was found is kept for the wait's end.
bool OurCardReports(UpdateJob& job, CardMode awaited, CardInfo& answer) {
    ErrorCode polled = PollPath(job, answer);
    if (polled != ErrorCode::Ok) {
        Saw(job, PollFailed(polled));
        return false;
    }
    if (!IsOurCardIn(job, awaited, answer)) {
        Saw(job, Sighting(job, answer));
        return false;
    }
    return true;
}

// The worker opens the card without initialising it; whichever step talks to
// it first does, once per open.
ErrorCode EnsureInitialised(CardSession& connection) {
    if (platform::IsValidHandle(connection.link.usbHandle)) return ErrorCode::Ok;
    return Initialise(connection);
}

bool KeepPolling(UpdateJob& job) {
    platform::SleepEx(PollInterval, false);
    job.firstEntry = 0;
    return true;
}

// Why the image check ended the update. A card the worker could not open was
// never asked: its empty record fails the checks, but the open is why.
UpdateFailure AtCheck(const UpdateJob& job, FailureCause cause) {
    if (!platform::IsValidHandle(job.connection.link.fileHandle) && job.openError != ErrorCode::Ok) {
        return Reason(FailureCause::RequestFailed, FailedRequest::Open, job.openError);
    }
    return Reason(cause, job.reference);
}

bool StepCheckImage(UpdateJob& job) {
    // Every block is checked before the card hears anything, so an image that
    // would stop half way is never begun; nor is one whose version could not
    // tell the card's return on it from the card's return without it.
    ImageHeader header;
    if (!CheckWholeImage(job.image, job.imageSize, &header)) {
        return EndWith(job, UpdateState::ImageRejected, Reason(FailureCause::ImageInvalid));
    }
    // The list's record may be older than the card at the path: the card is
    // asked who it is over the connection the update goes on with, and that
    // answer is the reference for the rest of the update. Without a file
    // handle there is nobody to ask, and nothing can be sent either: a card
    // that was never opened has an empty record, which fails the checks
    // below; one whose open reported no error but gave no handle keeps the
    // list's copy and fails at its first request.
    if (platform::IsValidHandle(job.connection.link.fileHandle)) {
        ErrorCode claimed = EnsureInitialised(job.connection);
        if (claimed != ErrorCode::Ok) {
            return EndWith(job, UpdateState::UpdateFailed,
                           Reason(FailureCause::RequestFailed, FailedRequest::ClaimInterface, claimed));
        }
        ErrorCode asked = AskIdentity(job.connection, job.connection.info);
        if (asked != ErrorCode::Ok) {
            return EndWith(job, UpdateState::UpdateFailed,
                           Reason(FailureCause::RequestFailed, FailedRequest::AskIdentity, asked));
        }
    }
    job.reference = job.connection.info;
    // The image fits the card that answered, but that is not the card the
    // user pressed the button for: nothing is sent.
    bool pressedCard = SameCard(job.target.info, job.reference);
    if (!ImageFitsCard(header, job.reference.cardType)) {
        return EndWith(job, UpdateState::ImageRejected,
                       AtCheck(job, pressedCard ? FailureCause::ImageNotForCard : FailureCause::AnotherCard));
    }
    if (!pressedCard) return EndWith(job, UpdateState::UpdateFailed, AtCheck(job, FailureCause::AnotherCard));
    switch (job.reference.mode) {
        case CardMode::Application:
            return Enter(job, UpdateState::SwitchToBootloader);
        case CardMode::Bootloader:
            return Enter(job, UpdateState::StartUpdate);
        case CardMode::NoAnswer:
            break;
    }
    // No mode, or a byte that names none.
    return EndWith(job, UpdateState::UpdateFailed, AtCheck(job, FailureCause::UnknownMode));
}

// Asks the card to restart in `mode` and starts the wait for it there. The
// connection is closed: the card leaves the bus as it restarts.
bool AskToRestartIn(UpdateJob& job, CardMode mode) {
    ErrorCode switched = SwitchMode(job.connection, mode);
    if (switched != ErrorCode::Ok) {
        FailedRequest request =
            mode == CardMode::Bootloader ? FailedRequest::SwitchToBootloader : FailedRequest::SwitchToApplication;
        return EndWith(job, UpdateState::UpdateFailed, Reason(FailureCause::RequestFailed, request, switched));
    }
    Close(job.connection);
    Restart(job.timer);
    job.lastPollAt = -1.0;
    job.firstEntry = 0;
    // Until a poll says otherwise, nothing has answered.
    Saw(job, Reason(FailureCause::NothingAtPort, FailedRequest::AskIdentity));
    return true;
}

// A wait is over once its limit has passed and the last poll, made in the
// wait's final interval or later, still did not find the card: at the usual
// pace that is the poll at the limit itself. A thread held up past the limit
// (a machine that was busy or suspended) looks once more before it gives up,
// rather than failing a card it never looked for.
bool WaitIsOver(UpdateJob& job) {
    constexpr double FinalInterval = 1.5 * PollInterval / 1000.0;
    return ElapsedSeconds(job.timer) > ModeWaitLimit && job.lastPollAt > ModeWaitLimit - FinalInterval;
}

// The wait gave up: with what its last poll found.
bool GiveUpWaiting(UpdateJob& job) { return EndWith(job, UpdateState::WaitTimedOut, job.failure); }

bool StepSwitchToBootloader(UpdateJob& job) {
    if (job.firstEntry) {
        ErrorCode claimed = EnsureInitialised(job.connection);
        if (claimed != ErrorCode::Ok) {
            return EndWith(job, UpdateState::UpdateFailed,
                           Reason(FailureCause::RequestFailed, FailedRequest::ClaimInterface, claimed));
        }
        return AskToRestartIn(job, CardMode::Bootloader);
    }
    if (WaitIsOver(job)) return GiveUpWaiting(job);
    CardInfo answer;
    if (OurCardReports(job, CardMode::Bootloader, answer)) {
        ErrorCode opened = Open(job.connection, job.target);
        if (opened == ErrorCode::Ok) {
            // The poll let the card go before this open, and another card can
            // have taken the path since: the card on this connection is asked
            // who it is before anything that changes it is sent. One that
            // cannot be initialised ends the update as it would at the start.
            ErrorCode claimed = Initialise(job.connection);
            if (claimed != ErrorCode::Ok || !platform::IsValidHandle(job.connection.link.usbHandle)) {
                ErrorCode error = claimed != ErrorCode::Ok ? claimed : ErrorCode::NotOpen;
                return EndWith(job, UpdateState::UpdateFailed,
                               Reason(FailureCause::CouldNotReopen, FailedRequest::ClaimInterface, error));
            }
            CardInfo here;
            ErrorCode asked = AskIdentity(job.connection, here);
            if (asked == ErrorCode::Ok && IsOurCardIn(job, CardMode::Bootloader, here)) {
                job.connection.info = here;
                return Enter(job, UpdateState::StartUpdate);
            }
            // Not ours, or no answer: it hears nothing more, and the wait goes
            // on for the pressed card until its limit.
            Saw(job, asked != ErrorCode::Ok ? Reason(FailureCause::CouldNotReopen, FailedRequest::AskIdentity, asked)
                                            : Sighting(job, here));
        } else {
            Saw(job, Reason(FailureCause::CouldNotReopen, FailedRequest::Open, opened));
        }
        Close(job.connection);
    }
    return KeepPolling(job);
}

bool StepStartUpdate(UpdateJob& job) {
    ErrorCode claimed = EnsureInitialised(job.connection);
    if (claimed != ErrorCode::Ok) {
        return EndWith(job, UpdateState::UpdateFailed,
                       Reason(FailureCause::RequestFailed, FailedRequest::ClaimInterface, claimed));
    }
    if (platform::IsValidHandle(job.connection.link.usbHandle)) {
        // Best effort: a card that cannot take the limit still gets the update.
        platform::SetTransferTimeout(job.connection.link, ControlPipeTimeout);
    } else {
        // Claimed without an error, but without a handle to send on.
        return EndWith(job, UpdateState::UpdateFailed,
                       Reason(FailureCause::RequestFailed, FailedRequest::ClaimInterface, ErrorCode::NotOpen));
    }
    uint8_t payload[StartPayloadLength];
    BuildStartPayload(job.image, payload);
    TransferResult started = SendRequest(job.connection.link, RequestStartUpdate, payload);
    if (!started.ok()) {
        return EndWith(job, UpdateState::UpdateFailed,
                       Reason(FailureCause::RequestFailed, FailedRequest::StartUpdate, started.code));
    }
    return Enter(job, UpdateState::WriteBlocks);
}

bool StepWriteBlocks(UpdateJob& job) {
    uint8_t payload[BlockPayloadCapacity];
    // Counted whoever listens: a block that fails is named as which of how many.
    uint32_t total = CountImageBlocks(job.image, job.imageSize);
    uint32_t sent = 0;
    uint32_t offset = ImageHeaderSize;
    while (offset < job.imageSize) {
        ImageBlock block;
        uint32_t next = 0;
        UpdateFailure reason;
        reason.request = FailedRequest::WriteBlock;
        reason.block = sent + 1;
        reason.blocks = total;
        if (!NextImageBlock(job.image, job.imageSize, offset, &block, &next) || !IsBlockSendable(block)) {
            reason.cause = FailureCause::ImageInvalid;  // cannot happen after CheckImage; never send it
            return EndWith(job, UpdateState::UpdateFailed, reason);
        }
        uint32_t length = BuildBlockPayload(job.image, offset, block.length, payload);
        TransferResult written =
            SendRequest(job.connection.link, RequestWriteBlock(static_cast<uint16_t>(length)), payload);
        if (!written.ok()) {
            reason.cause = FailureCause::RequestFailed;
            reason.error = written.code;
            return EndWith(job, UpdateState::UpdateFailed, reason);
        }
        ++sent;
        if (job.progress != nullptr) job.progress->BlocksSent(sent, total);
        offset = next;
    }
    return Enter(job, UpdateState::SwitchToApplication);
}

bool StepSwitchToApplication(UpdateJob& job) {
    if (job.firstEntry) {
        return AskToRestartIn(job, CardMode::Application);
    }
    if (WaitIsOver(job)) return GiveUpWaiting(job);
    CardInfo answer;
    if (OurCardReports(job, CardMode::Application, answer)) {
        // Back in its application, the card says what it runs: success only
        // when that is the image just sent. A card that kept its old firmware
        // (or took something else) will not change by waiting.
        if (job.progress != nullptr) job.progress->CardReturned(answer);
        // Exactly that version: a higher one is the card's own, not ours.
        ImageHeader header;
        if (ParseImageHeader(job.image, job.imageSize, &header) && answer.firmwareVersion == header.version) {
            job.failure = UpdateFailure{};
            return Enter(job, UpdateState::UpdateSucceeded);
        }
        return EndWith(job, UpdateState::UpdateFailed, Reason(FailureCause::WrongVersion, answer));
    }
    return KeepPolling(job);
}

}  // namespace

bool Step(UpdateJob& job) {
    // Every state named, so a new state without its step does not compile.
    switch (job.state) {
        case UpdateState::CheckImage:
            return StepCheckImage(job);
        case UpdateState::SwitchToBootloader:
            return StepSwitchToBootloader(job);
        case UpdateState::StartUpdate:
            return StepStartUpdate(job);
        case UpdateState::WriteBlocks:
            return StepWriteBlocks(job);
        case UpdateState::SwitchToApplication:
            return StepSwitchToApplication(job);
        case UpdateState::UpdateSucceeded:
        case UpdateState::ImageRejected:
        case UpdateState::WaitTimedOut:
        case UpdateState::UpdateFailed:
            return false;
    }
    return false;  // not a state at all
}
