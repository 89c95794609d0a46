#include "cli/update_command.h"

#include <atomic>
#include <new>

#include "cli/card_choice.h"
#include "cli/card_identity_text.h"
#include "cli/card_lines.h"
#include "cli/command_errors.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/firmware_file.h"
#include "cli/interrupt.h"
#include "cli/line_text.h"
#include "cli/plugged_cards.h"
#include "cli/update_end.h"
#include "cli/update_json.h"
#include "firmware/catalogue.h"
#include "firmware/image.h"
#include "platform/kernel.h"
#include "text/unicode.h"
#include "update/failure_text.h"
#include "update/image_file.h"
#include "update/recorded_update.h"
#include "usb/card_list.h"
#include "usb/same_card.h"

namespace {

// What every card's thread shares: how to show progress, read-only once the
// threads run.
struct UpdateView {
    uint8_t json;
    uint8_t live;  // console rows kept up to date in place
    ConsoleRows rows;
    const char16_t* file;  // --file as given, for the history; null for the built-in images
};

// Set by the first card whose record could not be written: the others,
// which most likely met the same, say nothing more of it.
std::atomic<uint8_t> historyProblemTold{0};

// On stderr, with --json too: the document is the updates', and a history
// that cannot be written changes none of them.
void TellHistoryProblem(const HistoryResult& history) {
    if (history.error == ErrorCode::Ok || historyProblemTold.exchange(1) != 0) return;
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "mvupdate: the update history could not be written (");
    AppendAscii(line, history.doing);
    AppendAscii(line, ": ");
    AppendAscii(line, ErrorWord(history.error));
    AppendAscii(line, "); the updates go on without it");
    WriteLine(Stream::ErrorStream, line);
}

struct CardThread {
    CardRun* run;
    const UpdateView* view;
};

void WriteStage(const CardRun& run, const UpdateView& view, UpdateState state) {
    if (view.json) return;
    uint8_t storage[LineCapacity];  // a name, a stage and a bar: no length of path reaches it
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
    void CardReturned(const CardInfo& answer) override {
        // Before the outcome: whoever reads the outcome reads this with it.
        run_.returnedVersion.store(answer.firmwareVersion);
        run_.returned.store(1);
    }
    void FailedBecause(const UpdateFailure& failure) override { run_.failure = failure; }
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
    if (!BeginCard(run)) return 0;  // interrupted before this card began: it hears nothing
    CardProgress progress(run, *thread.view);
    HistoryImage image{run.image, run.imageSize, thread.view->file};
    HistoryResult history;
    RunRecordedUpdate(&run.entry, image, HistoryProgram{"mvupdate", MV_VERSION}, progress, &history);
    TellHistoryProblem(history);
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
    run.plan = CardPlan::PlanUpdate;
    if (options.force) return;
    // A card in its bootloader is always updated: whatever version it
    // reports, it is not running an application. An image for another type
    // goes on to the engine, which refuses it with the window's words.
    bool comparable = run.entry.info.mode == CardMode::Application && run.imageVersion != 0 &&
                      header.cardType == run.entry.info.cardType;
    if (!comparable) return;
    uint16_t runs = run.entry.info.firmwareVersion;
    if (runs == run.imageVersion) run.plan = CardPlan::PlanUpToDate;
    if (runs > run.imageVersion) run.plan = CardPlan::PlanNewer;
}

ExitCode ExitCodeOf(const CardRun* runs, uint32_t count) {
    bool failed = false;
    bool notStarted = false;
    for (uint32_t i = 0; i < count; ++i) {
        switch (runs[i].plan) {
            case CardPlan::PlanUpdate:
                break;
            case CardPlan::PlanNoImage:
            case CardPlan::PlanCannotOpen:
                failed = true;
                continue;
            case CardPlan::PlanUpToDate:
            case CardPlan::PlanNewer:
                continue;
        }
        UpdateState outcome = runs[i].outcome.load();
        if (outcome == NotFinished) {
            notStarted = true;
        } else if (outcome != UpdateState::UpdateSucceeded) {
            failed = true;
        }
    }
    // A failure outweighs the interrupt: the script must look at the cards.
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

// A resume command's card: the one --card chose must be the card it was
// printed for, by the one rule of the same card. Another card that took its
// path (or its serial number) is sent nothing.
bool IsTheExpectedCard(const Options& options, const CardEntry& card) {
    if (SameCard(options.expected, card.info)) return true;
    ByteBuffer text = BuildWholeText([&](ByteBuffer& line) {
        uint8_t found[64];
        uint8_t expected[64];
        ByteBuffer foundName = BufferOver(found);
        ByteBuffer expectedName = BufferOver(expected);
        AppendCardName(foundName, card.info);
        AppendCardName(expectedName, options.expected);
        // Two cards of one model and serial differ in their unique ids.
        bool alike = foundName.length == expectedName.length;
        for (uint32_t i = 0; alike && i < foundName.length; ++i) alike = found[i] == expected[i];
        AppendAscii(line, "the card at ");
        AppendUtf16(line, card.device.path);
        AppendAscii(line, " is ");
        Append(line, SliceOf(foundName));
        if (alike) {
            AppendAscii(line, " with the id ");
            AppendUniqueId(line, card.info);
        }
        AppendAscii(line, ", not ");
        Append(line, SliceOf(expectedName));
        if (alike) {
            AppendAscii(line, " with the id ");
            AppendUniqueId(line, options.expected);
        }
        AppendAscii(line, " that this command was written for; nothing was sent");
    });
    WriteFailure(text);
    ReleaseWholeText(text);
    return false;
}

// Runs the chosen cards and writes the end (the summary, or the document),
// saying so in `wroteEnd`: without memory for the runs, it writes neither.
ExitCode UpdateChosen(const Options& options, const PluggedCards& plugged, const uint32_t* chosen, uint32_t count,
                      const ImageFile& file, bool* wroteEnd) {
    *wroteEnd = false;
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
    view.file = options.file;
    if (!options.json) view.live = ReserveRows(count, &view.rows) ? 1 : 0;
    for (uint32_t i = 0; i < count && view.live; ++i) WriteStage(runs[i], view, UpdateState::CheckImage);

    UpdateEnd end{runs, count, &options, view.live};
    WatchRuns(end);
    RunCards(runs, threads, count, view);
    // From here a stop ends nothing: the end below is the only one written.
    StopWatchingInterrupts();

    ExitCode exitCode = ExitCodeOf(runs, count);
    *wroteEnd = true;
    WriteWhole(Stream::OutputStream, [&](ByteBuffer& text) { AppendUpdateEnd(text, end, exitCode); });
    platform::HeapFree(heap, 0, runMemory);
    platform::HeapFree(heap, 0, threadMemory);
    return exitCode;
}

}  // namespace

ExitCode UpdateCommand(const Options& options) {
    ForgetFailures();
    historyProblemTold.store(0);
    // Watched from the start: a stop while the cards are still being found
    // ends with its document too.
    WatchInterrupts(options);
    ImageFile file{nullptr, 0};
    PluggedCards plugged{};
    uint32_t* chosen = nullptr;
    uint32_t count = 0;
    ExitCode exitCode = ExitCode::ExitUpdateFailed;
    bool ran = false;  // UpdateChosen wrote the end
    if (options.file != nullptr && !ReadFirmwareFile(options.file, &file)) {
        exitCode = ExitCode::ExitFileUnreadable;
    } else {
        FindPluggedCards(plugged);
        if (plugged.count != 0) {
            chosen = static_cast<uint32_t*>(
                platform::HeapAlloc(platform::GetProcessHeap(), 0, sizeof(uint32_t) * plugged.count));
        }
        if (plugged.scan != ErrorCode::Ok) {
            // A list with devices missing cannot tell "the only card" or "the
            // one card with that serial": nothing is chosen from it.
            WriteError("the USB devices could not be enumerated", nullptr);
        } else if (plugged.count != 0 && chosen == nullptr) {
            WriteError("out of memory", nullptr);
        } else if (ChooseCards(options, plugged, chosen, &count, &exitCode)) {
            // A card that cannot be asked is reported as such; one that
            // answered must be the card the command names.
            bool expected = true;
            for (uint32_t i = 0; options.expect != nullptr && expected && i < count; ++i) {
                const PluggedCard& card = plugged.items[chosen[i]];
                if (card.problem == DeviceProblem::None) expected = IsTheExpectedCard(options, card.entry);
            }
            if (expected) {
                exitCode = UpdateChosen(options, plugged, chosen, count, file, &ran);
            } else {
                exitCode = ExitCode::ExitNoCard;
            }
        }
    }
    if (!ran) {
        StopWatchingInterrupts();
        // Every end of update --json is one document, whether or not an
        // error was written (a card the user may not open has its advice).
        if (options.json) {
            WriteWhole(Stream::OutputStream,
                       [&](ByteBuffer& text) { AppendFailureJson(text, exitCode, FirstFailure()); });
        }
    }
    if (chosen != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, chosen);
    ReleasePluggedCards(plugged);
    ReleaseImageFile(file);
    ForgetFailures();
    return exitCode;
}
