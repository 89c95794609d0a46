#include "cli/history_command.h"

#include "cli/card_choice.h"
#include "cli/command_errors.h"
#include "cli/console_output.h"
#include "cli/line_text.h"
#include "platform/kernel.h"
#include "text/json_reader.h"
#include "text/text_buffer.h"
#include "update/failure_text.h"
#include "update/history_reader.h"

namespace {

// Room for the longest path the history holds, and a little more; a longer
// text (only an edited file has one) is shown cut.
constexpr uint32_t FieldCapacity = HistoryPathCapacity + 64;

struct Field {
    char16_t units[FieldCapacity + 1];
    bool found;
};

// The string at `key`, or at `key`.`inner` when that is given, of the
// record; `found` false when it is missing or no string.
void ReadField(ByteSlice record, const char* key, const char* inner, Field& field) {
    TextBuffer text{field.units, 0, FieldCapacity};
    ByteSlice value{};
    field.found = FindJsonMember(record, key, &value) && (inner == nullptr || FindJsonMember(value, inner, &value)) &&
                  ReadJsonString(value, text);
    field.units[text.length] = 0;
}

// The file's text is anyone's: what a terminal would not show as itself
// is replaced, so a name cannot rewrite the line it is shown in.
void AppendField(ByteBuffer& line, const Field& field) {
    if (field.found) {
        AppendShownText(line, field.units);
    } else {
        AppendAscii(line, "?");
    }
}

// Whether one of the --card values names the record's card.
bool ForChosenCard(const Options& options, ByteSlice record) {
    if (options.cardCount == 0) return true;
    ByteSlice card{};
    if (!FindJsonMember(record, "card", &card)) return false;
    // Two fields of a kilobyte or more each: off the stack.
    Field* fields = static_cast<Field*>(platform::HeapAlloc(platform::GetProcessHeap(), 0, 2 * sizeof(Field)));
    if (fields == nullptr) return false;
    ReadField(card, "path", nullptr, fields[0]);
    ReadField(card, "uniqueId", nullptr, fields[1]);
    ByteSlice value{};
    uint32_t serial = 0;
    bool hasSerial = FindJsonMember(card, "serial", &value) && ReadJsonCount(value, &serial) && serial != 0;
    bool chosen = false;
    for (uint32_t i = 0; i < options.cardCount && !chosen; ++i) {
        chosen = NamesRecordedCard(options.cards[i], fields[0].found ? fields[0].units : u"",
                                   fields[1].found ? fields[1].units : u"", hasSerial ? &serial : nullptr);
    }
    platform::HeapFree(platform::GetProcessHeap(), 0, fields);
    return chosen;
}

// "2024-05-01T12:00:00.000Z  MorvA7 (417) at PATH  v1.1.0 -> v1.2.0  updated",
// with the reason's words after a failure's result.
void WriteRecordLine(ByteSlice record) {
    Field* field = static_cast<Field*>(platform::HeapAlloc(platform::GetProcessHeap(), 0, sizeof(Field)));
    if (field == nullptr) return;
    WriteWhole(Stream::OutputStream, [&](ByteBuffer& line) {
        ReadField(record, "time", nullptr, *field);
        AppendField(line, *field);
        AppendAscii(line, "  ");
        ReadField(record, "card", "name", *field);
        AppendField(line, *field);
        AppendAscii(line, " at ");
        ReadField(record, "card", "path", *field);
        AppendField(line, *field);
        AppendAscii(line, "  ");
        ReadField(record, "firmwareBefore", nullptr, *field);
        AppendField(line, *field);
        AppendAscii(line, " -> ");
        ReadField(record, "image", "version", *field);
        AppendField(line, *field);
        AppendAscii(line, "  ");
        ReadField(record, "result", nullptr, *field);
        AppendField(line, *field);
        ReadField(record, "reasonText", nullptr, *field);
        if (field->found) {
            AppendAscii(line, ": ");
            AppendField(line, *field);
        }
        AppendAscii(line, "\n");
    });
    platform::HeapFree(platform::GetProcessHeap(), 0, field);
}

void WriteReadProblem(const HistoryResult& result) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "the update history could not be read (");
    AppendAscii(line, result.doing);
    AppendAscii(line, ": ");
    AppendAscii(line, ErrorWord(result.error));
    AppendAscii(line, ")");
    WriteFailure(line);
}

}  // namespace

ExitCode HistoryCommand(const Options& options) {
    HistoryReader* reader =
        static_cast<HistoryReader*>(platform::HeapAlloc(platform::GetProcessHeap(), 0, sizeof(HistoryReader)));
    if (reader == nullptr) {
        WriteError("out of memory", nullptr);
        return ExitCode::ExitUpdateFailed;
    }
    HistoryResult opened = OpenHistory(*reader);
    // The document is begun whatever happens next, so that a script always
    // gets one; each record goes into it as the file has it, having been
    // checked to be one whole JSON object.
    if (options.json) Write(Stream::OutputStream, ByteLiteral("{\"records\": ["));
    uint32_t shown = 0;
    ByteSlice record{};
    while (opened.error == ErrorCode::Ok && (options.limit == 0 || shown < options.limit) &&
           NextHistoryRecord(*reader, &record)) {
        if (!ForChosenCard(options, record)) continue;
        if (options.json) {
            Write(Stream::OutputStream, shown == 0 ? ByteLiteral("\n  ") : ByteLiteral(",\n  "));
            Write(Stream::OutputStream, record);
        } else {
            WriteRecordLine(record);
        }
        ++shown;
    }
    HistoryResult problem = opened.error != ErrorCode::Ok ? opened : reader->error;
    uint32_t skipped = reader->skipped;
    CloseHistory(*reader);
    platform::HeapFree(platform::GetProcessHeap(), 0, reader);
    if (options.json) {
        uint8_t storage[64];
        ByteBuffer end = BufferOver(storage);
        AppendAscii(end, shown == 0 ? "], \"skipped\": " : "\n], \"skipped\": ");
        AppendNumber(end, skipped);
        AppendAscii(end, "}\n");
        Write(Stream::OutputStream, SliceOf(end));
    }
    if (problem.error != ErrorCode::Ok) {
        WriteReadProblem(problem);
        return ExitCode::ExitUpdateFailed;
    }
    // On stderr, so that a script reading the lines sees none.
    if (!options.json && skipped != 0) {
        uint8_t storage[LineCapacity];
        ByteBuffer line = BufferOver(storage);
        AppendAscii(line, "mvupdate: ");
        AppendNumber(line, skipped);
        AppendAscii(line, skipped == 1 ? " line of the history is no record and was passed over"
                                       : " lines of the history are no records and were passed over");
        WriteLine(Stream::ErrorStream, line);
    }
    if (shown == 0 && !options.json) {
        Write(Stream::ErrorStream, options.cardCount == 0
                                       ? ByteLiteral("mvupdate: no updates recorded yet\n")
                                       : ByteLiteral("mvupdate: no updates recorded for that card\n"));
    }
    return ExitCode::ExitUpdated;
}
