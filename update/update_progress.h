// What an update tells the front end that runs it. The engine calls these on
// the thread that runs the update, and never touches a window or a console:
// each front end shows the progress its own way (the window's status line,
// a console line with a bar, a JSON document).
#pragma once

#include <cstdint>

#include "update/update_failure.h"
#include "update/update_state.h"
#include "usb/card_info.h"

// Each function does nothing unless a front end gives it a body, so a front
// end listens only to what it shows. No destructor: progress objects live on
// the stack of whoever runs the update and are never deleted through this.
class UpdateProgress {
  public:
    // A state other than a final one was entered, once per state, in order.
    virtual void StageEntered(UpdateState /*state*/) {}
    // A step ended in the state it began in: a poll while the card restarts,
    // about every 100 ms. (The window writes its status line again each time.)
    virtual void StageContinues(UpdateState /*state*/) {}
    // Another block was accepted: `sent` of the image's `total` so far.
    virtual void BlocksSent(uint32_t /*sent*/, uint32_t /*total*/) {}
    // The card being updated answered in its application at the end of the
    // update (success or not): what it says it runs now.
    virtual void CardReturned(const CardInfo& /*answer*/) {}
    // The update did not succeed, and why: once, just before Finished.
    virtual void FailedBecause(const UpdateFailure& /*failure*/) {}
    // The update is over: one of the four final states, once, last.
    virtual void Finished(UpdateState /*state*/) {}
};

// The blocks an update sends for the image, for the progress's total.
uint32_t CountImageBlocks(const uint8_t* image, uint32_t size);
