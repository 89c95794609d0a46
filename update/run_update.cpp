#include "update/run_update.h"

#include "firmware/image.h"
#include "update/update_job.h"
#include "usb/error_code.h"

uint32_t CountImageBlocks(const uint8_t* image, uint32_t size) {
    uint32_t count = 0;
    uint32_t offset = ImageHeaderSize;
    ImageBlock block;
    uint32_t next = 0;
    while (NextImageBlock(image, size, offset, &block, &next)) {
        ++count;
        offset = next;
    }
    return count;
}

UpdateState RunUpdate(const CardEntry* card, const uint8_t* image, uint32_t imageSize, UpdateProgress& progress) {
    UpdateJob job{};
    job.state = UpdateState::CheckImage;
    job.image = image;
    job.imageSize = imageSize;
    job.connection.link = ClosedLink();
    job.firstEntry = 0;
    job.progress = &progress;
    if (card != nullptr) {
        job.target = *card;
        job.openError = Open(job.connection, job.target);
        if (job.openError != ErrorCode::Ok) Close(job.connection);
    }

    UpdateState shown = job.state;  // CheckImage: nothing was told yet
    while (Step(job)) {
        UpdateState state = job.state;
        if (state == shown) {
            progress.StageContinues(state);
        } else if (!IsFinalState(state)) {
            progress.StageEntered(state);
        }
        shown = state;
    }
    UpdateState outcome = IsFinalState(job.state) ? job.state : UpdateState::UpdateFailed;
    if (outcome != UpdateState::UpdateSucceeded) {
        UpdateFailure failure = job.failure;
        // Without a card the empty record failed the checks; that there was
        // none is the reason.
        if (card == nullptr) {
            failure.cause = FailureCause::NoCard;
            failure.request = FailedRequest::None;
            failure.error = ErrorCode::Ok;
            failure.seen = CardInfo{};
        }
        progress.FailedBecause(failure);
    }
    // Told as soon as it is known, before the card is let go, as the window
    // has always shown it.
    progress.Finished(outcome);
    Close(job.connection);
    return outcome;
}
