/*
 * Runs one firmware update as a thread procedure, from the card selected in the window to the
 * rescan afterwards. The worker disables the controls, copies the selected list entry, opens that
 * card and calls Step until it returns false, showing the state after each step. The list is read
 * and emptied under cardListLock.
 */
#include "update/update_worker.h"

#include "app/card_panel.h"
#include "app/window_state.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "update/pending_image.h"
#include "update/update_job.h"
#include "usb/error_code.h"

namespace {

// Indexed by the state's number, so the order must follow UpdateState: entry 3 is WriteBlocks.
const char16_t* const StatusTexts[] = {
    u"",
    u"Switching Card to Bootloader",
    u"Start Firmware Update",
    u"Loading Firmware",
    u"Switching Card to Application",
    u"Firmware Update Successful",
    u"Error Invalid Firmware for Card",
    u"Timeout while Waiting for Card",
    u"Update Failed",
};

// The selected card's entry, copied while no rescan can change the list.
bool TakeSelectedCard(CardEntry* card) {
    // Asked before the lock is taken: SendMessageW waits for the window's thread, which could
    // itself be waiting for the lock.
    intptr_t row = platform::SendMessageW(ControlTable[CardCombo].window, platform::CB_GETCURSEL, 0, 0);
    platform::AcquireSRWLockExclusive(&cardListLock);
    // The row is -1 when nothing is selected, and the list may have shrunk since it was read.
    bool found = row >= 0 && static_cast<uint64_t>(row) < cardList.count && !shuttingDown.load();
    if (found) *card = cardList.items[row];
    platform::ReleaseSRWLockExclusive(&cardListLock);
    return found;
}

// Every card is asked for its identity afresh after an update: the list is
// emptied (its storage kept) together with the rows that mirror it.
void ForgetListedCards() {
    platform::AcquireSRWLockExclusive(&cardListLock);
    bool live = !shuttingDown.load();
    if (live) cardList.count = 0;
    platform::ReleaseSRWLockExclusive(&cardListLock);
    if (live) platform::SendMessageW(ControlTable[CardCombo].window, platform::CB_RESETCONTENT, 0, 0);
}

}  // namespace

void ShowUpdateState(uint32_t state) {
    if (state > UpdateFailed) return;
    platform::SetWindowTextW(ControlTable[StatusLine].window, StatusTexts[state]);
}

MV_DWORD MV_WINAPI UpdateWorker(void*) {
    updateBusy.store(1);
    overrideAllowed.store(0);
    platform::EnableWindow(ControlTable[CardCombo].window, false);
    platform::EnableWindow(ControlTable[UpdateButton].window, false);
    platform::SetWindowTextW(ControlTable[StatusLine].window, u"");

    UpdateJob job{};
    job.state = CheckImage;
    job.image = pendingImage.data;
    job.imageSize = pendingImage.size;
    job.connection.link = ClosedLink();
    job.firstEntry = 0;
    CardEntry card;
    if (TakeSelectedCard(&card)) {
        reselectSerial.store(card.info.serialNumber);
        job.target = card;
        if (Open(job.connection, job.target) != Ok) Close(job.connection);
    }

    // The step that enters a final state still returns true, so its text is shown before the next
    // call ends the loop.
    while (Step(job)) {
        ShowUpdateState(job.state);
        // StartUpdate is entered only after the card has answered in bootloader mode.
        if (job.state == StartUpdate) platform::SetWindowTextW(ControlTable[ModeValue].window, u"Bootloader");
    }

    Close(job.connection);
    // The job only borrows these bytes, so they must outlive the last Step.
    ReleasePendingImage();
    platform::EnableWindow(ControlTable[CardCombo].window, true);
    ForgetListedCards();
    updateBusy.store(0);
    RescanCards();
    return 0;
}
