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

// What answers at the job's path now, asked once. The pressed card's record
// in `target` stays as it was: a poll only says who is there.
bool PollPath(UpdateJob& job, CardInfo& answer) {
    CardEntry polled{};
    if (QueryIdentity(polled, job.target.device) != ErrorCode::Ok) return false;
    answer = polled.info;
    return true;
}

// The pressed card answers in the awaited mode. Any other card at the path
// (plugged in there meanwhile, or a card that came back as another) is not
// the one being updated and is never sent anything.
bool IsOurCardIn(const UpdateJob& job, CardMode awaited, const CardInfo& answer) {
    return answer.mode == awaited && SameCard(job.reference, answer);
}

bool OurCardReports(UpdateJob& job, CardMode awaited, CardInfo& answer) {
    return PollPath(job, answer) && IsOurCardIn(job, awaited, answer);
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

bool StepCheckImage(UpdateJob& job) {
    // Every block is checked before the card hears anything, so an image that
    // would stop half way is never begun; nor is one whose version could not
    // tell the card's return on it from the card's return without it.
    ImageHeader header;
    if (!CheckWholeImage(job.image, job.imageSize, &header)) return Enter(job, UpdateState::ImageRejected);
    // The list's record may be older than the card at the path: the card is
    // asked who it is over the connection the update goes on with, and that
    // answer is the reference for the rest of the update. Without a file
    // handle there is nobody to ask, and nothing can be sent either: a card
    // that was never opened has an empty record, which fails the checks
    // below; one whose open reported no error but gave no handle keeps the
    // list's copy and fails at its first request.
    if (platform::IsValidHandle(job.connection.link.fileHandle)) {
        if (EnsureInitialised(job.connection) != ErrorCode::Ok) return Enter(job, UpdateState::UpdateFailed);
        if (AskIdentity(job.connection, job.connection.info) != ErrorCode::Ok) {
            return Enter(job, UpdateState::UpdateFailed);
        }
    }
    job.reference = job.connection.info;
    if (!ImageFitsCard(header, job.reference.cardType)) return Enter(job, UpdateState::ImageRejected);
    // The image fits the card that answered, but that is not the card the
    // user pressed the button for: nothing is sent.
    if (!SameCard(job.target.info, job.reference)) return Enter(job, UpdateState::UpdateFailed);
    switch (job.reference.mode) {
        case CardMode::Application:
            return Enter(job, UpdateState::SwitchToBootloader);
        case CardMode::Bootloader:
            return Enter(job, UpdateState::StartUpdate);
        case CardMode::NoAnswer:
            break;
    }
    return Enter(job, UpdateState::UpdateFailed);  // no mode, or a byte that names none
}

// Asks the card to restart in `mode` and starts the wait for it there. The
// connection is closed: the card leaves the bus as it restarts.
bool AskToRestartIn(UpdateJob& job, CardMode mode) {
    if (SwitchMode(job.connection, mode) != ErrorCode::Ok) return Enter(job, UpdateState::UpdateFailed);
    Close(job.connection);
    Restart(job.timer);
    job.firstEntry = 0;
    return true;
}

bool StepSwitchToBootloader(UpdateJob& job) {
    if (job.firstEntry) {
        if (EnsureInitialised(job.connection) != ErrorCode::Ok) return Enter(job, UpdateState::UpdateFailed);
        return AskToRestartIn(job, CardMode::Bootloader);
    }
    if (ElapsedSeconds(job.timer) > ModeWaitLimit) return Enter(job, UpdateState::WaitTimedOut);
    CardInfo answer;
    if (OurCardReports(job, CardMode::Bootloader, answer)) {
        if (Open(job.connection, job.target) == ErrorCode::Ok) {
            // The poll let the card go before this open, and another card can
            // have taken the path since: the card on this connection is asked
            // who it is before anything that changes it is sent. One that
            // cannot be initialised ends the update as it would at the start.
            if (Initialise(job.connection) != ErrorCode::Ok ||
                !platform::IsValidHandle(job.connection.link.usbHandle)) {
                return Enter(job, UpdateState::UpdateFailed);
            }
            CardInfo here;
            if (AskIdentity(job.connection, here) == ErrorCode::Ok && IsOurCardIn(job, CardMode::Bootloader, here)) {
                job.connection.info = here;
                return Enter(job, UpdateState::StartUpdate);
            }
            // Not ours, or no answer: it hears nothing more, and the wait goes
            // on for the pressed card until its limit.
        }
        Close(job.connection);
    }
    return KeepPolling(job);
}

bool StepStartUpdate(UpdateJob& job) {
    if (EnsureInitialised(job.connection) != ErrorCode::Ok) return Enter(job, UpdateState::UpdateFailed);
    if (platform::IsValidHandle(job.connection.link.usbHandle)) {
        // Best effort: a card that cannot take the limit still gets the update.
        platform::SetTransferTimeout(job.connection.link, ControlPipeTimeout);
    } else {
        return Enter(job, UpdateState::UpdateFailed);
    }
    uint8_t payload[StartPayloadLength];
    BuildStartPayload(job.image, payload);
    if (!SendRequest(job.connection.link, RequestStartUpdate, payload).ok()) {
        return Enter(job, UpdateState::UpdateFailed);
    }
    return Enter(job, UpdateState::WriteBlocks);
}

bool StepWriteBlocks(UpdateJob& job) {
    uint8_t payload[BlockPayloadCapacity];
    uint32_t total = job.progress != nullptr ? CountImageBlocks(job.image, job.imageSize) : 0;
    uint32_t sent = 0;
    uint32_t offset = ImageHeaderSize;
    while (offset < job.imageSize) {
        ImageBlock block;
        uint32_t next = 0;
        if (!NextImageBlock(job.image, job.imageSize, offset, &block, &next) || !IsBlockSendable(block)) {
            return Enter(job, UpdateState::UpdateFailed);  // cannot happen after CheckImage; never send it
        }
        uint32_t length = BuildBlockPayload(job.image, offset, block.length, payload);
        if (!SendRequest(job.connection.link, RequestWriteBlock(static_cast<uint16_t>(length)), payload).ok()) {
            return Enter(job, UpdateState::UpdateFailed);
        }
        if (job.progress != nullptr) job.progress->BlocksSent(++sent, total);
        offset = next;
    }
    return Enter(job, UpdateState::SwitchToApplication);
}

bool StepSwitchToApplication(UpdateJob& job) {
    if (job.firstEntry) {
        return AskToRestartIn(job, CardMode::Application);
    }
    if (ElapsedSeconds(job.timer) > ModeWaitLimit) return Enter(job, UpdateState::WaitTimedOut);
    CardInfo answer;
    if (OurCardReports(job, CardMode::Application, answer)) {
        // Back in its application, the card says what it runs: success only
        // when that is the image just sent. A card that kept its old firmware
        // (or took something else) will not change by waiting.
        if (job.progress != nullptr) job.progress->CardReturned(answer);
        // Exactly that version: a higher one is the card's own, not ours.
        ImageHeader header;
        bool runsImage =
            ParseImageHeader(job.image, job.imageSize, &header) && answer.firmwareVersion == header.version;
        return Enter(job, runsImage ? UpdateState::UpdateSucceeded : UpdateState::UpdateFailed);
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
