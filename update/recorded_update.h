// An update and its line in the update history, as every front end runs
// one: the history is written once the card has been let go, and nothing it
// meets (no folder, a full disk, a lock held elsewhere) changes the update
// or its outcome. Whether it was written is the caller's to say or not.
#pragma once

#include "update/history_file.h"
#include "update/history_record.h"
#include "update/update_progress.h"

// Runs RunUpdate with `progress`, then appends the update's record. Without
// a card nothing began and nothing is recorded (`history` says NotFound).
UpdateState RunRecordedUpdate(const CardEntry* card, const HistoryImage& image, const HistoryProgram& program,
                              UpdateProgress& progress, HistoryResult* history);

// Room for a record: a device path and a file path of thousands of
// characters each fit, escaped.
constexpr uint32_t HistoryLineCapacity = 32 * 1024;
