// The image the next update installs: a built-in image's resource bytes, or a
// firmware file read into a buffer from the process heap.
#pragma once

#include <cstdint>

struct PendingImage {
    const uint8_t* data;
    uint32_t size;
    uint8_t owned;  // 1: `data` is a heap buffer the worker releases when the update ends
};

// Written by the Update command before it starts the worker, read by the
// worker when it builds its job and cleared by it at its end. updateBusy
// keeps the two apart: the command never writes it while a worker runs.
extern PendingImage pendingImage;

// Returns an owned buffer to the heap and forgets it; a built-in image stays.
void ReleasePendingImage();
