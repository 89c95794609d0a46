#include "app/update_command.h"

#include "app/alt_key.h"
#include "app/card_panel.h"
#include "app/load_image_file.h"
#include "app/pending_image.h"
#include "app/update_worker.h"
#include "app/window_state.h"
#include "firmware/catalogue.h"
#include "platform/controls.h"
#include "platform/kernel.h"

namespace {

// A copy of the selected row's entry, when a listed card is selected.
bool SelectedCard(CardEntry* card) {
    intptr_t row = platform::SendMessageW(ControlTable[ControlRow::CardCombo].window, platform::CB_GETCURSEL, 0, 0);
    platform::AcquireSRWLockExclusive(&cardListLock);
    bool found = row >= 0 && static_cast<uint64_t>(row) < cardList.count && !shuttingDown.load();
    if (found) *card = cardList.items[row];
    platform::ReleaseSRWLockExclusive(&cardListLock);
    return found;
}

}  // namespace

void UpdateCommand() {
    if (updateBusy.load() || workerRunning.load()) return;
    CardEntry card;
    if (!SelectedCard(&card)) return;

    if (AltHeld()) {
        if (LoadImageFile() != LoadResult::Loaded) return;
    } else {
        const CatalogueEntry* image = FindNewestImage(card.info.cardType);
        if (image == nullptr) return;  // Alt released before the press was handled
        pendingImage = PendingImage{image->data, image->size, 0, {}};
    }

    pendingCard = PendingCard{card, 1};
    // Raised here rather than by the worker, so that a second press before
    // the worker's first act cannot start a second worker.
    workerRunning.store(1);
    updateBusy.store(1);
    platform::Handle worker = platform::CreateThread(nullptr, 0, UpdateWorker, nullptr, 0, nullptr);
    if (worker == nullptr) {
        ReleasePendingImage();
        updateBusy.store(0);
        workerRunning.store(0);
        platform::SetWindowTextW(ControlTable[ControlRow::StatusLine].window, u"Update Failed");
        return;
    }
    platform::CloseHandle(worker);  // the thread ends by itself; its handle is not needed
}
