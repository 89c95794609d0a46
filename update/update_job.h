// One firmware update: the image, the card, and how far the update has come.
#pragma once

#include <cstdint>

#include "update/elapsed_timer.h"
#include "update/update_progress.h"
#include "update/update_state.h"
#include "usb/card_info.h"
#include "usb/card_session.h"

constexpr uint32_t PollInterval = 100;         // milliseconds between identity polls
constexpr double ModeWaitLimit = 5.0;          // seconds a card may take to restart
constexpr uint32_t ControlPipeTimeout = 1000;  // milliseconds, for the start and block requests

struct UpdateJob {
    UpdateState state;  // a value that names no state stops the machine too
    const uint8_t* image;
    uint32_t imageSize;
    CardSession connection;
    CardEntry target;
    ElapsedTimer timer;
    uint8_t firstEntry;
    UpdateProgress* progress;  // null: nobody listens (told of each block sent)
};

// Does one bounded piece of the update. True while the machine runs (also for
// the step that enters a final state); false, without any call, once final.
bool Step(UpdateJob& job);
