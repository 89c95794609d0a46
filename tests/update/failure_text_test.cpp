// The words of the reasons that mvupdate's own tests do not reach: each
// cause says what happened in its own words.
#include <gtest/gtest.h>

#include <string>

#include "text/text_types.h"
#include "update/failure_text.h"

namespace {

// The words are taken by the buffer's length, not up to a terminator, so the storage needs no
// clearing. Each expected text has to fit its 256 bytes.
std::string Words(const UpdateFailure& failure) {
    uint8_t storage[256];
    ByteBuffer line = BufferOver(storage);
    AppendFailureWords(line, failure);
    return std::string(reinterpret_cast<const char*>(storage), line.length);
}

// Fields not named here keep their defaults; a case that depends on what was seen of the card sets
// that afterwards.
UpdateFailure Failure(UpdateState stage, FailureCause cause, FailedRequest request, ErrorCode error) {
    UpdateFailure failure;
    failure.stage = stage;
    failure.cause = cause;
    failure.request = request;
    failure.error = error;
    return failure;
}

TEST(FailureWords, EachCauseSaysWhatHappened) {
    // Built ahead of the table because its words depend on the mode the card reported, which
    // `Failure` does not take.
    UpdateFailure inApplication =
        Failure(UpdateState::SwitchToBootloader, FailureCause::WrongMode, FailedRequest::None, ErrorCode::Ok);
    inApplication.seen.mode = CardMode::Application;
    // The same error is worded by the request it hit: NoDevice reads "while it was being opened"
    // for Open and "while the start request was sent" for StartUpdate. NothingAtPort puts the
    // error of the last try in brackets after the main reason, and CouldNotReopen has separate
    // words for a card that is gone and one that is in use. A cause of None adds nothing, even
    // with a stage set.
    const struct {
        UpdateFailure failure;
        const char* words;
    } cases[] = {
        {Failure(UpdateState::CheckImage, FailureCause::None, FailedRequest::None, ErrorCode::Ok), ""},
        {Failure(UpdateState::CheckImage, FailureCause::ImageInvalid, FailedRequest::None, ErrorCode::Ok),
         "the image is damaged or incomplete"},
        {Failure(UpdateState::CheckImage, FailureCause::RequestFailed, FailedRequest::Open, ErrorCode::NoDevice),
         "the card was unplugged while it was being opened"},
        {Failure(UpdateState::StartUpdate, FailureCause::RequestFailed, FailedRequest::StartUpdate,
                 ErrorCode::NoDevice),
         "the card was unplugged while the start request was sent"},
        {Failure(UpdateState::SwitchToBootloader, FailureCause::RequestFailed, FailedRequest::SwitchToBootloader,
                 ErrorCode::TimedOut),
         "the card did not answer the request to restart in its bootloader in time"},
        {Failure(UpdateState::SwitchToApplication, FailureCause::NothingAtPort, FailedRequest::AskIdentity,
                 ErrorCode::TimedOut),
         "the card did not come back within 5 s (the last try: no answer in time)"},
        {inApplication, "the card answered in its application, not in its bootloader"},
        {Failure(UpdateState::SwitchToBootloader, FailureCause::CouldNotReopen, FailedRequest::Open,
                 ErrorCode::NoDevice),
         "the card came back but was gone again before it could be opened"},
        {Failure(UpdateState::SwitchToBootloader, FailureCause::CouldNotReopen, FailedRequest::AskIdentity,
                 ErrorCode::Busy),
         "the card came back but could not be opened: another program is using it"},
    };
    // The left side is a `std::string`, so the texts are compared and not the pointers.
    for (const auto& c : cases) EXPECT_EQ(Words(c.failure), c.words);
}

}  // namespace
