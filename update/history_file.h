// The update history on disk: `history.jsonl` in the user's state folder
// (platform/user_state.h), one record a line, oldest first; `history.jsonl.1`
// the one older file kept when it is rotated; and `history.lock` beside them,
// which every writer holds while it appends. The lock is a file of its own
// so that rotating the history never moves the file that others wait on.
//
// Written so that the window, several mvupdate processes and their card
// threads never interleave: each record is one write of a whole line, made
// while the lock is held. A line cut short by a crash is left for the
// readers to skip, and the next record begins on a line of its own.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "text/text_types.h"
#include "usb/error_code.h"

// The file is rotated before a record would take it past this size, so
// neither file grows beyond it by more than a record written while the
// rotation could not be made.
constexpr int64_t HistoryRotateSize = 1 << 20;

// Longer folders than this have no history.
constexpr uint32_t HistoryPathCapacity = 1024;

struct HistoryPaths {
    char16_t file[HistoryPathCapacity];
    char16_t previous[HistoryPathCapacity];
    char16_t lock[HistoryPathCapacity];
};

// False when there is no place for the history (GetLastError says why).
bool FindHistoryPaths(HistoryPaths& paths);

// How an append or a read ended: Ok, or the error and what was being done.
struct HistoryResult {
    ErrorCode error;
    const char* doing;  // "finding its folder", "opening it", "writing to it", ...
};

// The lock every writer holds: its handle, or InvalidHandle when it was not
// had within about a second (another program holding it that long is
// stuck; the update does not wait for it) or cannot be opened.
platform::Handle LockHistory(const HistoryPaths& paths, HistoryResult* result);
void UnlockHistory(platform::Handle lock);

// Appends `line`, one record without its newline, as a line of its own,
// rotating the file first when the record would take it past its size. The
// buffer must have room for two bytes more than the record: the newline
// behind it, and one before it when the file does not end in one.
HistoryResult AppendToHistory(ByteBuffer& line);
HistoryResult AppendToHistory(const HistoryPaths& paths, ByteBuffer& line);
