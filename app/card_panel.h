// The card panel: the drop-down list of plugged-in cards, which mirrors the
// card list row for row, and the selected card's details beside it.
#pragma once

#include "text/text_types.h"
#include "usb/card_info.h"
#include "usb/card_list.h"
#include "usb/card_model_name.h"  // FormatCardName, the name of each row

// The cards known to the program. Reached only under cardListLock
// (app/window_state.h), and not at all once shuttingDown is set.
extern CardList cardList;

// Brings the list up to date with the cards plugged in and decides which row
// is selected. Does nothing while an update runs. Safe from either thread:
// rescans never overlap, and one asked for while another runs is carried out
// by that one before it ends, so the caller never waits for the other thread.
void RescanCards();

// Shows the selected card's mode, hardware revision, current version and the
// newest built-in version (green when newer), enables the button when there
// is a built-in image, and allows the Alt override when there is none.
void RefreshCardDetails();
