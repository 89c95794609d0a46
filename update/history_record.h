// One line of the update history: what a person with a failed update sends,
// so it says everything the update was and how it ended. A JSON object on
// one line, its keys stable (documented in the README); `version` grows
// when one changes meaning.
#pragma once

#include <cstdint>

#include "platform/kernel.h"
#include "text/text_types.h"
#include "update/update_failure.h"
#include "update/update_state.h"
#include "usb/card_info.h"

constexpr uint32_t HistoryRecordVersion = 1;

// The image an update sent, and where it came from.
struct HistoryImage {
    const uint8_t* data;
    uint32_t size;
    const char16_t* file;  // the file's path as it was given; null for a built-in image
};

// Who wrote the record.
struct HistoryProgram {
    const char* name;     // "mvupdate", "MorvaneUpdater"
    const char* version;  // "1.1.0"
};

struct HistoryRecord {
    platform::SystemTime time;  // when the update began
    HistoryProgram program;
    CardEntry card;  // the card as the update began from it
    HistoryImage image;
    UpdateState outcome;           // one of the final states
    const UpdateFailure* failure;  // why it did not succeed; null when it did
    uint32_t blocksSent;
    uint32_t blocksTotal;
    uint32_t milliseconds;  // from the update's start to its end
};

// The record as one line, without its newline.
void AppendHistoryRecord(ByteBuffer& line, const HistoryRecord& record);

// The id of the built-in image whose bytes these are (1, 2, 3, ...), or 0
// when they are none of the program's own.
uint32_t BuiltinImageId(const uint8_t* data);
