// Reading the update history back, newest record first: the current file
// from its end, then the rotated older one. Both are opened under the
// writers' lock, and read only up to the sizes they had then, so that the
// two are one moment's history: an append or a rotation made meanwhile
// neither duplicates a record nor loses one. The reading itself is done
// with the lock given back, so that a large file never keeps an update
// from writing its record. When the lock cannot be had the files are read
// all the same; a last line a writer is still making is skipped, as a line
// cut short by a crash is.
//
// Memory is bounded whatever the files hold: they are read in chunks of
// one buffer, and a line longer than the buffer is no record and is
// passed over without being held.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "text/text_types.h"
#include "update/history_file.h"

// A record is shorter than this; the chunks read are this long.
constexpr uint32_t HistoryLineLimit = 64 * 1024;

struct HistorySource {
    platform::Handle file;  // InvalidHandle when there is none
    int64_t size;           // as it was when opened
    int64_t lineEnd;        // where the next line (reading back) ends
    bool done;
    bool lastLine;  // the next line is the file's last, after its last newline
};

struct HistoryReader {
    HistorySource sources[2];  // the current file, then the older one
    uint32_t source;
    uint8_t* buffer;  // HistoryLineLimit bytes of the file from bufferStart
    int64_t bufferStart;
    uint32_t bufferLength;
    uint32_t skipped;  // lines passed over that were no record
    HistoryResult error;
};

// Opens the history in the user's state folder, or in `paths`. A history
// that is not there is an empty one. Close the reader whatever this gives.
HistoryResult OpenHistory(HistoryReader& reader);
HistoryResult OpenHistory(const HistoryPaths& paths, HistoryReader& reader);

// The next record, newest first, as its line holds it (no newline): a JSON
// object of the record's version. False at the end, or when a read failed
// (`reader.error` then says why). Lines that are no record (not JSON, cut
// short, of another version, too long) are counted in `reader.skipped`.
bool NextHistoryRecord(HistoryReader& reader, ByteSlice* record);

void CloseHistory(HistoryReader& reader);
