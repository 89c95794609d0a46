#include "cli/update_command.h"

#include <new>

#include "cli/card_choice.h"
#include "cli/card_lines.h"
#include "cli/command_errors.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/firmware_file.h"
#include "cli/interrupt.h"
#include "cli/line_text.h"
#include "cli/plugged_cards.h"
#include "cli/update_json.h"
#include "firmware/catalogue.h"
#include "firmware/image.h"
#include "platform/kernel.h"
#include "text/unicode.h"
#include "update/image_file.h"
#include "update/run_update.h"
#include "usb/card_list.h"

namespace {

// What every card's thread shares: how to show progress, read-only once the
// threads run.
struct UpdateView {
    uint8_t json;
    uint8_t live;  // console rows kept up to date in place
    ConsoleRows rows;
};

struct CardThread {
    CardRun* run;
    const UpdateView* view;
};

void WriteStage(const CardRun& run, const UpdateView& view, UpdateState state) {
    if (view.json) return;
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    if (view.live) {
        AppendProgressRow(line, run);
        RewriteRow(view.rows, run.row, SliceOf(line));
    } else {
        AppendStageLine(line, run, state);
        WriteLine(Stream::OutputStream, line);
    }
}

// Each card's thread listens to its own update; nothing is shared between
// the cards but the output, which writes whole lines under its lock.
class CardProgress : public UpdateProgress {
  public:
    CardProgress(CardRun& run, const UpdateView& view) : run_(run), view_(view) {}
    void StageEntered(UpdateState state) override {
        run_.stage.store(state);
        WriteStage(run_, view_, state);
    }
    void BlocksSent(uint32_t sent, uint32_t total) override {
        run_.total.store(total);
        run_.sent.store(sent);
        if (view_.live) WriteStage(run_, view_, UpdateState::WriteBlocks);
    }
    void Finished(UpdateState state) override {
        run_.outcome.store(state);
        WriteStage(run_, view_, state);
    }

  private:
    CardRun& run_;
    const UpdateView& view_;
};

MV_DWORD MV_WINAPI CardWorker(void* parameter) {
    CardThread& thread = *static_cast<CardThread*>(parameter);
    CardRun& run = *thread.run;
    if (StopRequested()) return 0;  // interrupted before this card began: it hears nothing
    run.started.store(1);
    CardProgress progress(run, *thread.view);
    RunUpdate(&run.entry, run.image, run.imageSize, progress);
    return 0;
}

void PlanCard(CardRun& run, const Options& options, const ImageFile& file) {
    if (run.problem != DeviceProblem::None) {
        run.plan = CardPlan::PlanCannotOpen;
        return;
    }
    const uint8_t* image = file.data;
    uint32_t size = file.size;
    if (options.file == nullptr) {
        const CatalogueEntry* builtIn = FindNewestImage(run.entry.info.cardType);
        if (builtIn == nullptr) {
            run.plan = CardPlan::PlanNoImage;
            return;
        }
        image = builtIn->data;
        size = builtIn->size;
    }
    ImageHeader header;
    run.image = image;
    run.imageSize = size;
    run.imageVersion = ParseImageHeader(image, size, &header) ? header.version : 0;
    // A card in its bootloader is always updated: whatever version it
    // reports, it is not running an application.
    bool current = run.entry.info.mode == CardMode::Application && run.imageVersion != 0 &&
                   run.entry.info.firmwareVersion >= run.imageVersion && header.cardType == run.entry.info.cardType;
    run.plan = current && !options.force ? CardPlan::PlanUpToDate : CardPlan::PlanUpdate;
}

ExitCode ExitCodeOf(const CardRun* runs, uint32_t count) {
    bool failed = false;
    bool notStarted = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (runs[i].plan == CardPlan::PlanNoImage || runs[i].plan == CardPlan::PlanCannotOpen) failed = true;
        if (runs[i].plan != CardPlan::PlanUpdate) continue;
        UpdateState outcome = runs[i].outcome.load();
        if (outcome == NotFinished) {
            notStarted = true;
        } else if (outcome != UpdateState::UpdateSucceeded) {
            failed = true;
        }
    }
    return failed ? ExitCode::ExitUpdateFailed : notStarted ? ExitCode::ExitInterrupted : ExitCode::ExitUpdated;
}

// Starts a thread for every card to update, then waits for them all. A card
// whose thread cannot be started fails alone.
void RunCards(CardRun* runs, CardThread* threads, uint32_t count, const UpdateView& view) {
    for (uint32_t i = 0; i < count; ++i) {
        threads[i] = CardThread{&runs[i], &view};
        if (runs[i].plan != CardPlan::PlanUpdate) continue;
        runs[i].thread = platform::CreateThread(nullptr, 0, CardWorker, &threads[i], 0, nullptr);
        if (runs[i].thread == nullptr) {
            runs[i].outcome.store(UpdateState::UpdateFailed);
            WriteStage(runs[i], view, UpdateState::UpdateFailed);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (runs[i].thread == nullptr) continue;
        platform::WaitForSingleObject(runs[i].thread, platform::INFINITE);
        platform::CloseHandle(runs[i].thread);
        runs[i].thread = nullptr;
    }
}

ExitCode UpdateChosen(const Options& options, const PluggedCards& plugged, const uint32_t* chosen, uint32_t count,
                      const ImageFile& file) {
    platform::Handle heap = platform::GetProcessHeap();
    void* runMemory = platform::HeapAlloc(heap, 0, sizeof(CardRun) * count);
    void* threadMemory = platform::HeapAlloc(heap, 0, sizeof(CardThread) * count);
    if (runMemory == nullptr || threadMemory == nullptr) {
        if (runMemory != nullptr) platform::HeapFree(heap, 0, runMemory);
        if (threadMemory != nullptr) platform::HeapFree(heap, 0, threadMemory);
        WriteError("out of memory", nullptr);
        return ExitCode::ExitUpdateFailed;
    }
    auto* runs = static_cast<CardRun*>(runMemory);
    auto* threads = static_cast<CardThread*>(threadMemory);
    for (uint32_t i = 0; i < count; ++i) {
        CardRun* run = new (&runs[i]) CardRun{};
        run->entry = plugged.items[chosen[i]].entry;
        run->problem = plugged.items[chosen[i]].problem;
        run->row = i;
        run->stage.store(UpdateState::CheckImage);
        run->outcome.store(NotFinished);
        PlanCard(*run, options, file);
    }

    UpdateView view{};
    view.json = options.json;
    if (!options.json) view.live = ReserveRows(count, &view.rows) ? 1 : 0;
    for (uint32_t i = 0; i < count && view.live; ++i) WriteStage(runs[i], view, UpdateState::CheckImage);

    WatchInterrupts(runs, count, options);
    RunCards(runs, threads, count, view);
    StopWatchingInterrupts();

    ExitCode exitCode = ExitCodeOf(runs, count);
    if (options.json) {
        WriteUpdateJson(runs, count, options, exitCode);
    } else {
        if (!view.live) Write(Stream::OutputStream, ByteLiteral("\n"));
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t storage[LineCapacity];
            ByteBuffer line = BufferOver(storage);
            AppendSummaryLine(line, runs[i], options);
            WriteLine(Stream::OutputStream, line);
        }
    }
    platform::HeapFree(heap, 0, runMemory);
    platform::HeapFree(heap, 0, threadMemory);
    return exitCode;
}

}  // namespace

ExitCode UpdateCommand(const Options& options) {
    ForgetFailures();
    ImageFile file{nullptr, 0};
    if (options.file != nullptr && !ReadFirmwareFile(options.file, &file)) {
        if (options.json) WriteFailureJson(ExitCode::ExitFileUnreadable);
        return ExitCode::ExitFileUnreadable;
    }
    PluggedCards plugged{};
    FindPluggedCards(plugged);
    ExitCode exitCode = ExitCode::ExitUpdateFailed;
    uint32_t* chosen = plugged.count == 0 ? nullptr
                                          : static_cast<uint32_t*>(platform::HeapAlloc(
                                                platform::GetProcessHeap(), 0, sizeof(uint32_t) * plugged.count));
    uint32_t count = 0;
    if (plugged.scan != ErrorCode::Ok) {
        // A list with devices missing cannot tell "the only card" or "the one
        // card with that serial": nothing is chosen from it.
        WriteError("the USB devices could not be enumerated", nullptr);
    } else if (plugged.count != 0 && chosen == nullptr) {
        WriteError("out of memory", nullptr);
    } else if (ChooseCards(options, plugged, chosen, &count, &exitCode)) {
        exitCode = UpdateChosen(options, plugged, chosen, count, file);
    }
    if (options.json && FirstFailure().length > 0) WriteFailureJson(exitCode);
    if (chosen != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, chosen);
    ReleasePluggedCards(plugged);
    ReleaseImageFile(file);
    return exitCode;
}
