// One firmware update: the image, the card, and how far the update has come.
#pragma once

#include <cstdint>

#include "update/elapsed_timer.h"
#include "update/update_failure.h"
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
    // The card as the list knew it: its path is where every poll and the
    // reopen look, and its record is what the card is checked against once,
    // at the image check.
    CardEntry target;
    // Who the card is: its own answer over the worker's connection at the
    // image check, the one that was found to be the listed card. Every later
    // answer (each poll, each reopened connection) is compared with this by
    // SameCard, and none replaces it, so an answer that carries less (a long
    // form has no serial) never lowers what the next one must match.
    CardInfo reference;
    ElapsedTimer timer;
    // When the wait's last poll was made, in seconds on `timer`; negative
    // before its first.
    double lastPollAt = -1.0;
    uint8_t firstEntry;
    UpdateProgress* progress;  // null: nobody listens (told of each block sent)
    // What the worker's open of the card gave: when it failed, the update
    // ends at the image check, and this is why.
    ErrorCode openError;
    // Why the update ended, once it is in a final state other than success.
    // While the card is waited for, it holds what the last poll found, so
    // that a wait that gives up says what it saw last.
    UpdateFailure failure;
};

// Does one bounded piece of the update. True while the machine runs (also for
// the step that enters a final state); false, without any call, once final.
bool Step(UpdateJob& job);
