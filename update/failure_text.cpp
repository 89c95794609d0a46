#include "update/failure_text.h"

#include "text/utf8_text.h"

// A first cut: the engine does not fill the failure in yet.
void AppendFailureWords(ByteBuffer& line, const UpdateFailure& failure) {
    AppendAscii(line, failure.cause == FailureCause::None ? "" : "the update failed");
}

void AppendFailureJson(ByteBuffer& line, const UpdateFailure& failure) {
    AppendAscii(line, "{\"error\": \"");
    AppendAscii(line, ErrorWord(failure.error));
    AppendAscii(line, "\", \"text\": ");
    uint8_t storage[256];
    ByteBuffer words = BufferOver(storage);
    AppendFailureWords(words, failure);
    AppendJsonString(line, SliceOf(words));
    AppendAscii(line, "}");
}

const char* ErrorWord(ErrorCode error) {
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
