#include "app/card_panel.h"

#include <atomic>

#include "app/window_state.h"
#include "firmware/catalogue.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "text/text_buffer.h"
#include "text/unicode.h"
#include "text/version_text.h"
#include "usb/card_tracker.h"
#include "usb/same_card.h"

CardList cardList = {nullptr, 0, 0};

namespace {

constexpr uint32_t Green = 0x00B400;

// Panel work waiting to be done, and whether some thread is doing it. The
// update worker's closing rescan sends its window messages to the user-
// interface thread and waits for them; were that thread to wait for the
// worker's rescan in turn, neither would go on. So a thread that finds the
// panel busy leaves its request behind for the busy one and returns.
enum class PanelWork : uint8_t { Rescan = 1, Refresh = 2 };
std::atomic<uint8_t> workWanted{0};  // PanelWork bits
std::atomic<uint8_t> working{0};

platform::Handle Control(ControlRow row) { return ControlTable[row].window; }

intptr_t SelectedRow() { return platform::SendMessageW(Control(ControlRow::CardCombo), platform::CB_GETCURSEL, 0, 0); }

void SetText(ControlRow row, TextBuffer& text) {
    if (Terminate(text)) platform::SetWindowTextW(Control(row), text.units);
}

// Set before the text, so that the redraw the text causes uses the colour.
void SetHighlight(bool green) {
    ControlSpec& row = ControlTable[ControlRow::AvailableValue];
    if (green) {
        StoreShared(row.textColor, Green);
        StoreShared(row.flags, LoadShared(row.flags) | ControlFlags::OwnTextColor);
    } else {
        StoreShared(row.flags, LoadShared(row.flags) & ~ControlFlags::OwnTextColor);
        StoreShared(row.textColor, 0);
    }
}

struct SelectedCard {
    bool present;
    CardInfo info;
    bool hasImage;
    uint16_t newestVersion;
};

// What the details show, read in one go under the lock; false once the
// list and the catalogue have been released.
bool ReadSelectedCard(SelectedCard& card) {
    intptr_t row = SelectedRow();
    platform::AcquireSRWLockExclusive(&cardListLock);
    bool live = shuttingDown.load() == 0;
    if (live && row >= 0 && static_cast<uint64_t>(row) < cardList.count) {
        card.present = true;
        card.info = cardList.items[row].info;
        const CatalogueEntry* image = FindNewestImage(card.info.cardType);
        card.hasImage = image != nullptr;
        card.newestVersion = image != nullptr ? image->version : 0;
    }
    platform::ReleaseSRWLockExclusive(&cardListLock);
    return live;
}

void RefreshNow() {
    if (updateBusy.load() != 0) return;
    SelectedCard card{};
    if (!ReadSelectedCard(card)) return;

    char16_t storage[1024];
    TextBuffer text = BufferOver(storage);
    if (!card.present) {
        const ControlRow values[] = {ControlRow::ModeValue, ControlRow::RevisionValue, ControlRow::CurrentValue};
        for (ControlRow row : values) {
            Assign(text, Literal(u"(none)"));
            SetText(row, text);
        }
        SetHighlight(false);
        Assign(text, Literal(u"(none)"));
        SetText(ControlRow::AvailableValue, text);
        platform::EnableWindow(Control(ControlRow::UpdateButton), false);
        overrideAllowed.store(0);
        return;
    }

    const CardInfo& info = card.info;
    Assign(text, info.mode == CardMode::Application  ? Literal(u"Application")
                 : info.mode == CardMode::Bootloader ? Literal(u"Bootloader")
                                                     : Literal(u"Unknown"));
    SetText(ControlRow::ModeValue, text);
    text.length = 0;
    AppendUnsigned(text, info.hardwareRevision);
    SetText(ControlRow::RevisionValue, text);
    FormatVersion(text, info.firmwareVersion);
    SetText(ControlRow::CurrentValue, text);

    if (card.hasImage) {
        SetHighlight(card.newestVersion > info.firmwareVersion);
        FormatVersion(text, card.newestVersion);
        SetText(ControlRow::AvailableValue, text);
        // Also when the image is not newer: installing it again is allowed.
        platform::EnableWindow(Control(ControlRow::UpdateButton), true);
        overrideAllowed.store(0);
    } else {
        SetHighlight(false);
        Assign(text, Literal(u"(none)"));
        SetText(ControlRow::AvailableValue, text);
        platform::EnableWindow(Control(ControlRow::UpdateButton), false);
        overrideAllowed.store(1);
    }
}

// The row a newly listed card gets: its display name, converted for the list.
void AddRow(const CardInfo& info) {
    uint8_t utf8[64];
    ByteBuffer name = BufferOver(utf8);
    FormatCardName(info, name);
    char16_t storage[65] = {};  // one more than the buffer's room: always terminated
    TextBuffer row{storage, 0, 64};
    Utf8ToUtf16(row, SliceOf(name));
    Terminate(row);
    platform::SendMessageW(Control(ControlRow::CardCombo), platform::CB_ADDSTRING, 0,
                           reinterpret_cast<intptr_t>(row.units));
}

// One step of the tracker under the lock; false at the end of the pass, or
// when the list has been released. What the step reported is copied out,
// since the entry is the list's.
bool StepTracker(CardTracker& tracker, CardEvent& event, uint32_t& index, CardEntry& added) {
    platform::AcquireSRWLockExclusive(&cardListLock);
    bool more = shuttingDown.load() == 0 && NextCardEvent(tracker, cardList);
    if (more) {
        event = tracker.event;
        index = tracker.index;
        if (event == CardEvent::CardAdded) added = *tracker.entry;
    }
    platform::ReleaseSRWLockExclusive(&cardListLock);
    return more;
}

// Where the rescan after an update finds the card it updated: that card at
// the path it was updated at, or else the last row where it answered.
struct Reselection {
    bool wanted;
    CardToReselect card;
    intptr_t row;  // -1 until the card is seen
    bool atPath;
};

void ConsiderForReselection(Reselection& reselection, const CardEntry& added, intptr_t row) {
    if (!reselection.wanted || !SameCard(reselection.card.info, added.info)) return;
    bool atPath = SamePath(added.device.path, reselection.card.path);
    if (atPath || !reselection.atPath) {
        reselection.row = row;
        reselection.atPath = atPath;
    }
}

void RescanNow() {
    if (updateBusy.load() != 0) return;
    platform::Handle combo = Control(ControlRow::CardCombo);
    intptr_t before = SelectedRow();
    // The selected card's row as rows are deleted, -1 once its card is gone.
    // The panel counts it itself rather than trust the list box to have moved
    // its selection, and compares each removal with it rather than with
    // `before`: after a row above has gone, a later removal at `before` is
    // another card's.
    intptr_t follow = before;
    bool mark = false;
    Reselection reselection{};
    reselection.wanted = TakeCardToReselect(reselection.card);
    reselection.row = -1;

    CardTracker tracker = NewCardTracker();
    CardEvent event = CardEvent::NoEvent;
    uint32_t index = 0;
    CardEntry added{};
    while (StepTracker(tracker, event, index, added)) {
        if (event == CardEvent::CardRemoved) {
            platform::SendMessageW(combo, platform::CB_DELETESTRING, index, 0);
            intptr_t removed = static_cast<intptr_t>(index);
            if (removed == follow) {
                mark = true;
                follow = -1;
            } else if (removed < follow) {
                --follow;
            }
        } else if (event == CardEvent::CardAdded) {
            AddRow(added.info);
            if (before == -1) mark = true;
            intptr_t row = platform::SendMessageW(combo, platform::CB_GETCOUNT, 0, 0) - 1;
            ConsiderForReselection(reselection, added, row);
        }
    }
    if (reselection.row >= 0) mark = true;

    // A failed enumeration leaves the selection as the events made it.
    if (tracker.error == ErrorCode::Ok && shuttingDown.load() == 0) {
        intptr_t now = SelectedRow();
        if (now != before || follow != before || mark) {
            if (reselection.row >= 0) {
                platform::SendMessageW(combo, platform::CB_SETCURSEL, static_cast<uintptr_t>(reselection.row), 0);
            } else if (mark) {
                platform::SendMessageW(combo, platform::CB_SETCURSEL, 0, 0);
            } else if (now != follow) {
                platform::SendMessageW(combo, platform::CB_SETCURSEL, static_cast<uintptr_t>(follow), 0);
            }
            RefreshNow();
        }
    }
    DestroyScanSet(tracker);
}

constexpr uint8_t Bit(PanelWork work) { return static_cast<uint8_t>(work); }

void RunPanelWork(PanelWork work) {
    workWanted.fetch_or(Bit(work));
    // Whoever finds the panel idle does all that is wanted, including what
    // the other thread asks for meanwhile; the last look after letting go
    // catches a request that came just before.
    while (workWanted.load() != 0 && working.exchange(1) == 0) {
        for (uint8_t wanted = workWanted.exchange(0); wanted != 0; wanted = workWanted.exchange(0)) {
            if ((wanted & Bit(PanelWork::Rescan)) != 0) RescanNow();
            if ((wanted & Bit(PanelWork::Refresh)) != 0) RefreshNow();
        }
        working.store(0);
    }
}

}  // namespace

void RescanCards() {
    if (updateBusy.load() != 0) return;
    RunPanelWork(PanelWork::Rescan);
}

void RefreshCardDetails() {
    if (updateBusy.load() != 0) return;
    RunPanelWork(PanelWork::Refresh);
}
