// The update state machine. Each call of Step does one bounded piece of work:
// check the image, send one request, send all blocks, or poll the card once.
#include "firmware/image.h"
#include "platform/kernel.h"
#include "platform/usb.h"
#include "update/update_job.h"
#include "update/update_payloads.h"
#include "usb/error_code.h"
#include "usb/identity.h"
#include "usb/vendor_request.h"

namespace {

bool Enter(UpdateJob& job, UpdateState next) {
    job.state = next;
    job.firstEntry = 1;
    return true;
}

// The card's answer to a poll, by the path the job was given. The entry's own
// device is passed as a copy, so the query never copies a record onto itself.
bool PollReports(UpdateJob& job, CardMode awaited) {
    DeviceRef device = job.target.device;
    return QueryIdentity(job.target, device) == Ok && job.target.info.mode == awaited;
}

bool KeepPolling(UpdateJob& job) {
    platform::SleepEx(PollInterval, false);
    job.firstEntry = 0;
    return true;
}

bool StepCheckImage(UpdateJob& job) {
    ImageHeader header;
    if (!ParseImageHeader(job.image, job.imageSize, &header)) return Enter(job, ImageRejected);
    // Every block is checked before the card hears anything, so an image that
    // would stop half way is never begun.
    if (!CheckImageBlocks(job.image, job.imageSize)) return Enter(job, ImageRejected);
    if (header.cardType != job.connection.info.cardType) return Enter(job, ImageRejected);
    switch (job.connection.info.mode) {
        case Application:
            return Enter(job, SwitchToBootloader);
        case Bootloader:
            return Enter(job, StartUpdate);
        default:
            return Enter(job, UpdateFailed);
    }
}

bool StepSwitchToBootloader(UpdateJob& job) {
    if (job.firstEntry) {
        if (Initialise(job.connection) != Ok) return Enter(job, UpdateFailed);
        if (SwitchMode(job.connection, Bootloader) != Ok) return Enter(job, UpdateFailed);
        Close(job.connection);
        Restart(job.timer);
        job.firstEntry = 0;
        return true;
    }
    if (ElapsedSeconds(job.timer) > ModeWaitLimit) return Enter(job, WaitTimedOut);
    if (PollReports(job, Bootloader)) {
        if (Open(job.connection, job.target) == Ok) return Enter(job, StartUpdate);
        Close(job.connection);
    }
    return KeepPolling(job);
}

bool StepStartUpdate(UpdateJob& job) {
    if (Initialise(job.connection) != Ok) return Enter(job, UpdateFailed);
    platform::Handle usb = job.connection.link.usbHandle;
    if (platform::IsValidHandle(usb)) {
        uint32_t timeout = ControlPipeTimeout;
        platform::WinUsb_SetPipePolicy(usb, 0, platform::PIPE_TRANSFER_TIMEOUT, sizeof timeout, &timeout);
    } else {
        return Enter(job, UpdateFailed);
    }
    uint8_t payload[StartPayloadSize];
    BuildStartPayload(job.image, payload);
    uint32_t transferred = 0;
    // A refused start request is a failure whatever error number comes with
    // it: the card must not be sent blocks it was not ready for.
    if (!platform::WinUsb_ControlTransfer(usb, RequestStartUpdate, payload, StartPayloadSize, &transferred, nullptr)) {
        return Enter(job, UpdateFailed);
    }
    return Enter(job, WriteBlocks);
}

bool StepWriteBlocks(UpdateJob& job) {
    uint8_t payload[BlockPayloadCapacity];
    uint32_t total = job.progress != nullptr ? CountImageBlocks(job.image, job.imageSize) : 0;
    uint32_t sent = 0;
    uint32_t offset = 24;
    while (offset < job.imageSize) {
        ImageBlock block;
        uint32_t next = 0;
        if (!NextImageBlock(job.image, job.imageSize, offset, &block, &next) || !IsBlockSendable(block)) {
            return Enter(job, UpdateFailed);  // cannot happen after CheckImage; never send it
        }
        uint32_t length = BuildBlockPayload(job.image, offset, block.length, payload);
        TransferResult result = ControlTransfer(job.connection.link, DirectionHostToDevice, RequestTypeVendor,
                                                RecipientDevice, WriteBlockRequestCode, 0, 0, payload, length);
        // A block the card did not accept is a failure, also when the error
        // number reads 0: success is only ever shown for accepted blocks.
        if (!result.ok) return Enter(job, UpdateFailed);
        if (job.progress != nullptr) job.progress->BlocksSent(++sent, total);
        offset = next;
    }
    return Enter(job, SwitchToApplication);
}

bool StepSwitchToApplication(UpdateJob& job) {
    if (job.firstEntry) {
        if (SwitchMode(job.connection, Application) != Ok) return Enter(job, UpdateFailed);
        Close(job.connection);
        Restart(job.timer);
        job.firstEntry = 0;
        return true;
    }
    if (ElapsedSeconds(job.timer) > ModeWaitLimit) return Enter(job, WaitTimedOut);
    if (PollReports(job, Application)) return Enter(job, UpdateSucceeded);
    return KeepPolling(job);
}

}  // namespace

bool Step(UpdateJob& job) {
    switch (job.state) {
        case CheckImage:
            return StepCheckImage(job);
        case SwitchToBootloader:
            return StepSwitchToBootloader(job);
        case StartUpdate:
            return StepStartUpdate(job);
        case WriteBlocks:
            return StepWriteBlocks(job);
        case SwitchToApplication:
            return StepSwitchToApplication(job);
        default:
            return false;  // final, or not a state at all
    }
}
