#include "app/window_state.h"

#include "app/control_table_rows.h"

// Constant-initialised: the exe runs no constructor for any of these.
ControlRows controlRows = control_table_rows::Initial;
ControlRows& ControlTable = controlRows;

platform::Handle mainWindow = nullptr;
std::atomic<uint8_t> updateBusy{0};
std::atomic<uint8_t> overrideAllowed{0};
platform::Lock cardListLock = {nullptr};
std::atomic<uint8_t> shuttingDown{0};

namespace {

// Written by the update worker and read by a rescan on either thread; held
// only to copy the record, never across a window call.
platform::Lock reselectLock = {nullptr};
bool reselectWanted = false;
CardToReselect reselectCard = {};

}  // namespace

void RememberCardToReselect(const CardEntry& card) {
    platform::AcquireSRWLockExclusive(&reselectLock);
    reselectCard.info = card.info;
    for (uint32_t i = 0; i < DevicePathCapacity; ++i) reselectCard.path[i] = card.device.path[i];
    reselectCard.path[DevicePathCapacity - 1] = 0;
    reselectWanted = true;
    platform::ReleaseSRWLockExclusive(&reselectLock);
}

bool TakeCardToReselect(CardToReselect& card) {
    platform::AcquireSRWLockExclusive(&reselectLock);
    bool wanted = reselectWanted;
    if (wanted) card = reselectCard;
    reselectWanted = false;
    platform::ReleaseSRWLockExclusive(&reselectLock);
    return wanted;
}

bool CardToReselectPending() {
    platform::AcquireSRWLockExclusive(&reselectLock);
    bool wanted = reselectWanted;
    platform::ReleaseSRWLockExclusive(&reselectLock);
    return wanted;
}
