#include "app/update_worker.h"

#include "app/card_panel.h"
#include "app/pending_image.h"
#include "app/window_state.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "update/recorded_update.h"
#include "update/update_state_text.h"
#include "usb/error_code.h"

namespace {

// Every card is asked for its identity afresh after an update: the list is
// emptied (its storage kept) together with the rows that mirror it.
void ForgetListedCards() {
    platform::AcquireSRWLockExclusive(&cardListLock);
    bool live = !shuttingDown.load();
    if (live) cardList.count = 0;
    platform::ReleaseSRWLockExclusive(&cardListLock);
    if (live) platform::SendMessageW(ControlTable[ControlRow::CardCombo].window, platform::CB_RESETCONTENT, 0, 0);
}

// The window shows each stage in its status line, written again after every
// step while the card is waited for, and the mode turns to "Bootloader" once
// the card has restarted into it; blocks are not counted.
class StatusLineProgress : public UpdateProgress {
  public:
    void StageEntered(UpdateState state) override {
        ShowUpdateState(state);
        if (state == UpdateState::StartUpdate) {
            platform::SetWindowTextW(ControlTable[ControlRow::ModeValue].window, u"Bootloader");
        }
    }
    void StageContinues(UpdateState state) override { ShowUpdateState(state); }
    void Finished(UpdateState state) override { ShowUpdateState(state); }
};

}  // namespace

void ShowUpdateState(UpdateState state) {
    if (!IsUpdateState(state)) return;
    platform::SetWindowTextW(ControlTable[ControlRow::StatusLine].window, UpdateStateText(state));
}

MV_DWORD MV_WINAPI UpdateWorker(void*) {
    MarkUpdateRunning();
    platform::EnableWindow(ControlTable[ControlRow::CardCombo].window, false);
    platform::EnableWindow(ControlTable[ControlRow::UpdateButton].window, false);
    platform::SetWindowTextW(ControlTable[ControlRow::StatusLine].window, u"");

    // The card the press was for, as the command copied it from the list.
    if (pendingCard.selected) RememberCardToReselect(pendingCard.entry);
    StatusLineProgress progress;
    HistoryImage image{pendingImage.data, pendingImage.size, pendingImage.file[0] != 0 ? pendingImage.file : nullptr};
    // The window says nothing of a history it could not write: the status
    // line is the update's, and the history is there for when it is asked.
    HistoryResult history;
    RunRecordedUpdate(pendingCard.selected ? &pendingCard.entry : nullptr, image,
                      HistoryProgram{"MorvaneUpdater", MV_VERSION}, progress, &history);

    ReleasePendingImage();
    platform::EnableWindow(ControlTable[ControlRow::CardCombo].window, true);
    ForgetListedCards();
    updateBusy.store(0);
    RescanCards();
    pendingCard.selected = 0;
    workerRunning.store(0);
    return 0;
}
