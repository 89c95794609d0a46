// One whole firmware update on the calling thread, from the first check of
// the image to the card's return in its application (or the failure).
#pragma once

#include <cstdint>

#include "update/update_progress.h"
#include "update/update_state.h"
#include "usb/card_info.h"

// Updates `card` (null: no card; the image check then refuses the update)
// with the image's bytes, reporting to `progress`. Holds no handle when it
// returns; gives the final state. Updates of different cards may run at once
// on threads of their own: nothing here is shared between them.
UpdateState RunUpdate(const CardEntry* card, const uint8_t* image, uint32_t imageSize, UpdateProgress& progress);
