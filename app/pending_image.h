// The image the next update installs: a built-in image's resource bytes, or a
// firmware file read into a buffer from the process heap.
#pragma once

#include <atomic>
#include <cstdint>

#include "usb/card_info.h"

// A file's path as the dialog gave it (the dialog's 260 units), for the
// update history.
constexpr uint32_t PendingPathCapacity = 261;

struct PendingImage {
    const uint8_t* data;
    uint32_t size;
    uint8_t owned;                       // 1: `data` is a heap buffer the worker releases when the update ends
    char16_t file[PendingPathCapacity];  // the file it was read from; empty for a built-in image
};

// Written by the Update command before it starts the worker, read by the
// worker when it builds its job and cleared by it at its end. updateBusy
// keeps the two apart: the command never writes it while a worker runs.
extern PendingImage pendingImage;

// Returns an owned buffer to the heap and forgets it; a built-in image stays.
void ReleasePendingImage();

// The card the press was for: a copy of its list entry, taken by the command
// with the image. The worker updates this card, not whatever row happens to
// be selected by the time its thread runs.
struct PendingCard {
    CardEntry entry;
    uint8_t selected;  // 0: no card was selected (the command starts no worker then)
};
extern PendingCard pendingCard;

// Set by the command before it starts a worker, cleared by the worker as its
// very last act, after its closing rescan: updateBusy drops before that
// rescan, and a press during it must not start a second worker.
extern std::atomic<uint8_t> workerRunning;
