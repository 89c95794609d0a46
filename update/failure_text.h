// The one place an update's failure becomes words and JSON, for every front
// end and the history.
#pragma once

#include "text/text_types.h"
#include "update/update_failure.h"

// What happened, in a few words for a summary line: "block 3 of 5 was
// refused by the card", "the card came back running v1.1.0, not v1.2.1".
void AppendFailureWords(ByteBuffer& line, const UpdateFailure& failure);

// The same as a JSON object with stable keys (documented in the README).
void AppendFailureJson(ByteBuffer& line, const UpdateFailure& failure);

// A stable word for an error, for JSON and traces: "ok", "timedOut",
// "deviceGone", "stalled", "busy", "cancelled", "accessDenied", "notFound",
// "unreported", "failed".
const char* ErrorWord(ErrorCode error);
