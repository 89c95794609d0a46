#include "cli/update_command.h"

#include <new>

#include "cli/card_lines.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/line_text.h"
#include "cli/plugged_cards.h"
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

void WriteStage(const CardRun& run, const UpdateView& view, uint32_t state) {
    if (view.json) return;
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    if (view.live) {
        AppendProgressRow(line, run);
        RewriteRow(view.rows, run.row, SliceOf(line));
    } else {
        AppendStageLine(line, run, state);
        WriteLine(OutputStream, line);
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
        if (view_.live) WriteStage(run_, view_, WriteBlocks);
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

bool AllDigits(const char16_t* text) {
    if (text[0] == 0) return false;
    for (uint32_t i = 0; text[i] != 0; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
    }
    return true;
}

uint32_t ParseDecimal(const char16_t* text) {
    uint64_t value = 0;
    for (uint32_t i = 0; text[i] != 0 && value <= 0xFFFFFFFFu; ++i) value = value * 10 + (text[i] - u'0');
    return value > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(value);
}

// A card named by --card: its serial number (in decimal) or its device path.
bool Names(const CardEntry& card, const char16_t* name) {
    if (AllDigits(name)) {
        uint32_t serial = ParseDecimal(name);
        return serial != 0 && serial == card.info.serialNumber;
    }
    return SamePath(card.device.path, name);
}

// Why the command ended before any card was updated: the first error's
// text, for the JSON document a script still gets. The main thread's alone.
uint8_t failureStorage[LineCapacity];
ByteBuffer failure{failureStorage, 0, LineCapacity};

// Writes "mvupdate: TEXT" on stderr and keeps TEXT (the first one) for --json.
void WriteFailure(const ByteBuffer& text) {
    if (failure.length == 0) Assign(failure, SliceOf(text));
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "mvupdate: ");
    Append(line, SliceOf(text));
    WriteLine(ErrorStream, line);
}

void WriteError(const char* message, const char16_t* quoted) {
    uint8_t storage[LineCapacity];
    ByteBuffer text = BufferOver(storage);
    AppendAscii(text, message);
    if (quoted != nullptr) {
        AppendAscii(text, " '");
        AppendUtf16(text, quoted);
        AppendAscii(text, "'");
    }
    WriteFailure(text);
}

// The chosen cards' indexes into `plugged`, each once, in the order named
// (or of the list). Gives an exit code when the choice cannot be made.
bool ChooseCards(const Options& options, const CardList& plugged, uint32_t* chosen, uint32_t* count,
                 uint32_t* exitCode) {
    *count = 0;
    if (options.cardCount > 0) {
        for (uint32_t n = 0; n < options.cardCount; ++n) {
            bool found = false;
            for (uint32_t i = 0; i < plugged.count; ++i) {
                if (!Names(plugged.items[i], options.cards[n])) continue;
                found = true;
                bool already = false;
                for (uint32_t c = 0; c < *count; ++c) already |= chosen[c] == i;
                if (!already) chosen[(*count)++] = i;
            }
            if (!found) {
                WriteError("no card plugged in has the serial number or device path", options.cards[n]);
                Write(ErrorStream, ByteLiteral("'mvupdate list' shows the cards plugged in.\n"));
                *exitCode = ExitNoCard;
                return false;
            }
        }
        return true;
    }
    if (plugged.count == 0) {
        WriteError("no card found; plug one in (and check its driver) and try again", nullptr);
        *exitCode = ExitNoCard;
        return false;
    }
    if (plugged.count > 1 && !options.all) {
        // Updating a card nobody chose could stop a bench that needs it, so
        // with several cards the choice is the user's.
        uint8_t storage[LineCapacity];
        ByteBuffer line = BufferOver(storage);
        AppendNumber(line, plugged.count);
        AppendAscii(line, " cards are plugged in:");
        for (uint32_t i = 0; i < plugged.count; ++i) {
            AppendAscii(line, i == 0 ? " " : ", ");
            AppendCardName(line, plugged.items[i].info);
        }
        WriteFailure(line);
        Write(ErrorStream, ByteLiteral("Say which with --card SERIAL (once for each card), or update them all "
                                       "with --all.\n"));
        *exitCode = ExitUsage;
        return false;
    }
    for (uint32_t i = 0; i < plugged.count; ++i) chosen[(*count)++] = i;
    return true;
}

void PlanCard(CardRun& run, const Options& options, const ImageFile& file) {
    const uint8_t* image = file.data;
    uint32_t size = file.size;
    if (options.file == nullptr) {
        const CatalogueEntry* builtIn = FindNewestImage(run.entry.info.cardType);
        if (builtIn == nullptr) {
            run.plan = PlanNoImage;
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
    bool current = run.entry.info.mode == Application && run.imageVersion != 0 &&
                   run.entry.info.firmwareVersion >= run.imageVersion && header.cardType == run.entry.info.cardType;
    run.plan = current && !options.force ? PlanUpToDate : PlanUpdate;
}

const char* ResultWord(const CardRun& run) {
    if (run.plan == PlanUpToDate) return "upToDate";
    if (run.plan == PlanNoImage) return "noImage";
    switch (run.outcome.load()) {
        case UpdateSucceeded:
            return "updated";
        case ImageRejected:
            return "rejected";
        case WaitTimedOut:
            return "timedOut";
        case UpdateFailed:
            return "failed";
        default:
            return "notStarted";
    }
}

void WriteJson(const CardRun* runs, uint32_t count, const Options& options, uint32_t exitCode) {
    Write(OutputStream, ByteLiteral("{\n  \"cards\": [\n"));
    for (uint32_t i = 0; i < count; ++i) {
        const CardRun& run = runs[i];
        uint8_t storage[LineCapacity];
        ByteBuffer line = BufferOver(storage);
        uint8_t nameStorage[64];
        ByteBuffer name = BufferOver(nameStorage);
        AppendCardName(name, run.entry.info);
        AppendAscii(line, "    {\"name\": ");
        AppendJsonString(line, SliceOf(name));
        AppendAscii(line, ", \"serial\": ");
        AppendNumber(line, run.entry.info.serialNumber);
        AppendAscii(line, ", \"cardType\": ");
        AppendNumber(line, run.entry.info.cardType);
        AppendAscii(line, ", \"firmwareBefore\": \"");
        AppendVersion(line, run.entry.info.firmwareVersion);
        AppendAscii(line, "\", \"image\": ");
        if (run.plan == PlanNoImage || run.imageVersion == 0) {
            AppendAscii(line, "null");
        } else {
            AppendAscii(line, "\"");
            AppendVersion(line, run.imageVersion);
            AppendAscii(line, "\"");
        }
        AppendAscii(line, ", \"result\": \"");
        AppendAscii(line, ResultWord(run));
        uint8_t summaryStorage[LineCapacity];
        ByteBuffer summary = BufferOver(summaryStorage);
        AppendSummaryLine(summary, run, options);
        // The summary without the card's name in front.
        uint32_t skip = name.length + 2 <= summary.length ? name.length + 2 : 0;
        AppendAscii(line, "\", \"status\": ");
        AppendJsonString(line, ByteSlice{summary.bytes + skip, summary.length - skip});
        AppendAscii(line, ", \"blocksSent\": ");
        AppendNumber(line, run.sent.load());
        AppendAscii(line, ", \"blocksTotal\": ");
        AppendNumber(line, run.total.load());
        AppendAscii(line, ", \"path\": ");
        AppendJsonString(line, run.entry.device.path);
        AppendAscii(line, i + 1 == count ? "}" : "},");
        WriteLine(OutputStream, line);
    }
    uint8_t storage[64];
    ByteBuffer tail = BufferOver(storage);
    AppendAscii(tail, "  ],\n  \"exitCode\": ");
    AppendNumber(tail, exitCode);
    AppendAscii(tail, "\n}");
    WriteLine(OutputStream, tail);
}

uint32_t ExitCodeOf(const CardRun* runs, uint32_t count) {
    bool failed = false;
    bool notStarted = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (runs[i].plan == PlanNoImage) failed = true;
        if (runs[i].plan != PlanUpdate) continue;
        uint32_t outcome = runs[i].outcome.load();
        if (outcome == NotFinished) {
            notStarted = true;
        } else if (outcome != UpdateSucceeded) {
            failed = true;
        }
    }
    return failed ? ExitUpdateFailed : notStarted ? ExitInterrupted : ExitUpdated;
}

// Starts a thread for every card to update, then waits for them all. A card
// whose thread cannot be started fails alone.
void RunCards(CardRun* runs, CardThread* threads, uint32_t count, const UpdateView& view) {
    for (uint32_t i = 0; i < count; ++i) {
        threads[i] = CardThread{&runs[i], &view};
        if (runs[i].plan != PlanUpdate) continue;
        runs[i].thread = platform::CreateThread(nullptr, 0, CardWorker, &threads[i], 0, nullptr);
        if (runs[i].thread == nullptr) {
            runs[i].outcome.store(UpdateFailed);
            WriteStage(runs[i], view, UpdateFailed);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (runs[i].thread == nullptr) continue;
        platform::WaitForSingleObject(runs[i].thread, platform::INFINITE);
        platform::CloseHandle(runs[i].thread);
        runs[i].thread = nullptr;
    }
}

uint32_t UpdateChosen(const Options& options, const CardList& plugged, const uint32_t* chosen, uint32_t count,
                      const ImageFile& file) {
    platform::Handle heap = platform::GetProcessHeap();
    void* runMemory = platform::HeapAlloc(heap, 0, sizeof(CardRun) * count);
    void* threadMemory = platform::HeapAlloc(heap, 0, sizeof(CardThread) * count);
    if (runMemory == nullptr || threadMemory == nullptr) {
        if (runMemory != nullptr) platform::HeapFree(heap, 0, runMemory);
        if (threadMemory != nullptr) platform::HeapFree(heap, 0, threadMemory);
        WriteError("out of memory", nullptr);
        return ExitUpdateFailed;
    }
    auto* runs = static_cast<CardRun*>(runMemory);
    auto* threads = static_cast<CardThread*>(threadMemory);
    for (uint32_t i = 0; i < count; ++i) {
        CardRun* run = new (&runs[i]) CardRun{};
        run->entry = plugged.items[chosen[i]];
        run->row = i;
        run->stage.store(CheckImage);
        run->outcome.store(NotFinished);
        PlanCard(*run, options, file);
    }

    UpdateView view{};
    view.json = options.json;
    if (!options.json) view.live = ReserveRows(count, &view.rows) ? 1 : 0;
    for (uint32_t i = 0; i < count && view.live; ++i) WriteStage(runs[i], view, CheckImage);

    WatchInterrupts(runs, count, options);
    RunCards(runs, threads, count, view);
    StopWatchingInterrupts();

    uint32_t exitCode = ExitCodeOf(runs, count);
    if (options.json) {
        WriteJson(runs, count, options, exitCode);
    } else {
        if (!view.live) Write(OutputStream, ByteLiteral("\n"));
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t storage[LineCapacity];
            ByteBuffer line = BufferOver(storage);
            AppendSummaryLine(line, runs[i], options);
            WriteLine(OutputStream, line);
        }
    }
    platform::HeapFree(heap, 0, runMemory);
    platform::HeapFree(heap, 0, threadMemory);
    return exitCode;
}

}  // namespace

// The document for a command that ended before any card was chosen, so that
// a script reading stdout always has one to parse.
void WriteJsonFailure(uint32_t exitCode) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "{\n  \"cards\": [],\n  \"exitCode\": ");
    AppendNumber(line, exitCode);
    AppendAscii(line, ",\n  \"error\": ");
    AppendJsonString(line, SliceOf(failure));
    AppendAscii(line, "\n}");
    WriteLine(OutputStream, line);
}

uint32_t UpdateCommand(const Options& options) {
    failure.length = 0;
    ImageFile file{nullptr, 0};
    if (options.file != nullptr && !ReadImageFile(options.file, &file)) {
        WriteError("cannot read the firmware file", options.file);
        if (options.json) WriteJsonFailure(ExitFileUnreadable);
        return ExitFileUnreadable;
    }
    CardList plugged{nullptr, 0, 0};
    ErrorCode scan = FindPluggedCards(plugged);
    uint32_t exitCode = ExitUpdateFailed;
    uint32_t* chosen = plugged.count == 0 ? nullptr
                                          : static_cast<uint32_t*>(platform::HeapAlloc(
                                                platform::GetProcessHeap(), 0, sizeof(uint32_t) * plugged.count));
    uint32_t count = 0;
    if (scan != Ok && plugged.count == 0) {
        WriteError("the USB devices could not be enumerated", nullptr);
    } else if (plugged.count != 0 && chosen == nullptr) {
        WriteError("out of memory", nullptr);
    } else if (ChooseCards(options, plugged, chosen, &count, &exitCode)) {
        exitCode = UpdateChosen(options, plugged, chosen, count, file);
    }
    if (options.json && failure.length > 0) WriteJsonFailure(exitCode);
    if (chosen != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, chosen);
    ReleaseCardList(plugged);
    ReleaseImageFile(file);
    return exitCode;
}
