#include "update/recorded_update.h"

#include "platform/kernel.h"
#include "update/elapsed_timer.h"
#include "update/run_update.h"

namespace {

// Hears what the record needs and passes everything on to the front end's
// own progress, which shows the update as it always has.
class RecordingProgress : public UpdateProgress {
  public:
    RecordingProgress(UpdateProgress& shown, uint32_t total) : total_(total), shown_(shown) {}
    void StageEntered(UpdateState state) override { shown_.StageEntered(state); }
    void StageContinues(UpdateState state) override { shown_.StageContinues(state); }
    void BlocksSent(uint32_t sent, uint32_t total) override {
        sent_ = sent;
        total_ = total;
        shown_.BlocksSent(sent, total);
    }
    void CardReturned(const CardInfo& answer) override { shown_.CardReturned(answer); }
    void FailedBecause(const UpdateFailure& failure) override {
        failure_ = failure;
        shown_.FailedBecause(failure);
    }
    void Finished(UpdateState state) override { shown_.Finished(state); }

    uint32_t sent_ = 0;
    uint32_t total_;
    // Until the engine says why, a failure is recorded as of no known cause.
    UpdateFailure failure_{};

  private:
    UpdateProgress& shown_;
};

}  // namespace

UpdateState RunRecordedUpdate(const CardEntry* card, const HistoryImage& image, const HistoryProgram& program,
                              UpdateProgress& progress, HistoryResult* history) {
    HistoryRecord record{};
    platform::GetSystemTime(&record.time);
    ElapsedTimer timer{};
    Restart(timer);
    RecordingProgress recording(progress, image.data != nullptr ? CountImageBlocks(image.data, image.size) : 0);
    UpdateState outcome = RunUpdate(card, image.data, image.size, recording);
    double seconds = ElapsedSeconds(timer);
    *history = HistoryResult{ErrorCode::NotFound, "finding the card"};
    if (card == nullptr) return outcome;

    record.program = program;
    record.card = *card;
    record.image = image;
    record.outcome = outcome;
    record.failure = outcome == UpdateState::UpdateSucceeded ? nullptr : &recording.failure_;
    record.blocksSent = recording.sent_;
    record.blocksTotal = recording.total_;
    // Through a signed 32-bit number, which every build converts without a
    // helper; an update is over long before it would not fit.
    double milliseconds = seconds * 1000.0 + 0.5;
    record.milliseconds = milliseconds <= 0     ? 0
                          : milliseconds >= 2e9 ? 2000000000u
                                                : static_cast<uint32_t>(static_cast<int32_t>(milliseconds));

    platform::Handle heap = platform::GetProcessHeap();
    auto* storage = static_cast<uint8_t*>(platform::HeapAlloc(heap, 0, HistoryLineCapacity));
    if (storage == nullptr) {
        *history = HistoryResult{ErrorCode::OutOfMemory, "building its record"};
        return outcome;
    }
    ByteBuffer line{storage, 0, HistoryLineCapacity - 2};
    AppendHistoryRecord(line, record);
    if (line.length == line.capacity && image.file != nullptr) {
        // Cut short somewhere: a file path past any real one. The record
        // goes without it rather than not at all.
        record.image.file = u"";
        line.length = 0;
        AppendHistoryRecord(line, record);
    }
    if (line.length == line.capacity) {
        *history = HistoryResult{ErrorCode::BufferTooSmall, "building its record"};
    } else {
        line.capacity = HistoryLineCapacity;
        *history = AppendToHistory(line);
    }
    platform::HeapFree(heap, 0, storage);
    return outcome;
}
