// The user-interface state shared by the main window, the card panel and the
// update worker: the table of the main window's eleven controls, the main
// window's handle, and the flags through which the worker and the
// user-interface thread keep out of each other's way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "app/control_flags.h"
#include "app/control_rows.h"
#include "platform/handles.h"
#include "platform/kernel.h"
#include "usb/card_info.h"

// One control of the main window. Geometry is in pixels at 96 DPI; the
// window scales it. `window` and `ownFont` are filled in at run time.
struct ControlSpec {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    const char16_t* className;
    const char16_t* text;  // null: the control starts without a text
    uint32_t style;        // WS_CHILD is added at creation; WS_VISIBLE is never set
    uint32_t exStyle;
    uint32_t backColor;  // COLORREF 0x00BBGGRR, used with OwnBackground
    uint32_t textColor;  // COLORREF, used with OwnTextColor
    int32_t fontPoints;  // 0 keeps the shared font's height
    ControlFlags flags;
    platform::Handle window;   // null until created, and if creation failed
    platform::Handle ownFont;  // a font made for this row alone, which the row deletes when it replaces it
};

// The whole table as one value, so that it is copied from its first values in
// one piece.
struct ControlRows {
    ControlSpec rows[ControlCount];

    ControlSpec& operator[](ControlRow row) { return rows[static_cast<size_t>(row)]; }
    const ControlSpec& operator[](ControlRow row) const { return rows[static_cast<size_t>(row)]; }
    ControlSpec* begin() { return rows; }
    ControlSpec* end() { return rows + ControlCount; }
    const ControlSpec* begin() const { return rows; }
    const ControlSpec* end() const { return rows + ControlCount; }
};
extern ControlRows controlRows;
// controlRows, by the name every user of the table knows: indexed by
// ControlRow, and walked in row order.
extern ControlRows& ControlTable;

// Recorded first thing when the main window is created; null before.
extern platform::Handle mainWindow;

// Non-zero while an update worker runs: rescans and detail refreshes on the
// user-interface thread then do nothing.
extern std::atomic<uint8_t> updateBusy;
// Non-zero while the selected card has no built-in image, so that Alt enables
// the button and a firmware file may be chosen instead.
extern std::atomic<uint8_t> overrideAllowed;
// The card an update is for, which the rescan after it selects again: that
// card by its identity (usb/same_card.h), preferably where it was plugged in.
// Neither the serial number nor the path alone will do: a card that answers
// in the long form reports serial 0, two cards may share a serial number, and
// another card may take the path during the update.
struct CardToReselect {
    CardInfo info;
    char16_t path[DevicePathCapacity];
};

// Recorded by the update worker before it starts on the card.
void RememberCardToReselect(const CardEntry& card);
// The card recorded, handed to the rescan that gets past its busy check and
// forgotten at once, so that only the rescan right after the update acts on
// it; false when there is none.
bool TakeCardToReselect(CardToReselect& card);
// Whether a card is recorded and not yet taken.
bool CardToReselectPending();

// Held around every use of the card list and the catalogue, on either
// thread, and by the exit clean-up, which sets shuttingDown under it before
// it releases both: whoever finds shuttingDown set must not touch them any
// more. Never held across a window call: the update worker's window calls
// wait for the user-interface thread, which may be waiting for this lock.
extern platform::Lock cardListLock;
extern std::atomic<uint8_t> shuttingDown;

static_assert(std::atomic<uint8_t>::is_always_lock_free);

// The update worker's first act: the update runs from here on, and Alt no
// longer enables the button. Busy goes first, so that a detail refresh cannot
// slip in between and allow the override again.
inline void MarkUpdateRunning() {
    updateBusy.store(1);
    overrideAllowed.store(0);
}

// A row's flags and text colour are rewritten by the update worker's closing
// rescan while the window may be painting that row on its own thread.
inline uint32_t LoadShared(const uint32_t& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }
inline void StoreShared(uint32_t& field, uint32_t value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }
inline ControlFlags LoadShared(const ControlFlags& field) {
    ControlFlags value;
    __atomic_load(&field, &value, __ATOMIC_RELAXED);
    return value;
}
inline void StoreShared(ControlFlags& field, ControlFlags value) { __atomic_store(&field, &value, __ATOMIC_RELAXED); }

// Puts the table, the window handle and the flags back to their values at
// process start (tests run many windows in one process).
void ResetWindowState();
