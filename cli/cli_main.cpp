/*
 * Turns an argument vector into one run of the program and its exit code. RunCommandLine parses
 * the arguments, answers help and version itself, and hands history, list and update to their own
 * functions. List and update share a frame that the other commands skip: the firmware catalogue is
 * loaded first, a trace is started if one was asked for, and both are given up again once the
 * command has returned its code.
 */
#include "cli/cli_main.h"

#include "cli/arguments.h"
#include "cli/command_errors.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/history_command.h"
#include "cli/line_text.h"
#include "cli/list_command.h"
#include "cli/trace_file.h"
#include "cli/update_command.h"
#include "firmware/catalogue.h"
#include "platform/console.h"

#ifndef MV_VERSION
// Stands in when the build defines no version. It has to be a string literal, because it is joined
// to its neighbours at compile time: "mvupdate " and this give "mvupdate 0.0.0".
#define MV_VERSION "0.0.0"
#endif

#ifdef MV_PLACEHOLDER_FIRMWARE
#define MV_FIRMWARE_NOTE " (placeholder firmware, not for real cards)"
#else
#define MV_FIRMWARE_NOTE ""
#endif

namespace {

// An array and not a pointer, so that sizeof gives the length of the text. The exit statuses at
// its end repeat the values of ExitCode and have to be changed together with them.
const char HelpText[] =
    "Usage: mvupdate COMMAND [OPTIONS]\n"
    "Updates the firmware of the Morvane cards plugged in over USB.\n"
    "\n"
    "Commands:\n"
    "  list [--json] [--trace FILE]\n"
    "                       every card plugged in: name, mode, hardware revision,\n"
    "                       firmware, the newest built-in firmware for its type,\n"
    "                       unique id; and each card that cannot be used, and why\n"
    "  update [--card SERIAL|ID|PATH]... [--all] [--file IMAGE.mvpk] [--force] [--json]\n"
    "         [--expect TYPE:SERIAL:ID] [--trace FILE]\n"
    "                       updates the chosen cards, each on a thread of its own:\n"
    "                       without --card or --all, the only card plugged in\n"
    "  history [--card SERIAL|ID|PATH]... [--limit N] [--json]\n"
    "                       the updates recorded, newest first: when, which card,\n"
    "                       the firmware before and after, how it ended and why\n"
    "\n"
    "Options:\n"
    "  --card SERIAL|ID|PATH  one card by its serial number, unique id or device\n"
    "                       path, as list shows them (repeatable)\n"
    "                       (history: the records of that card)\n"
    "  --all                every card plugged in\n"
    "  --file IMAGE.mvpk    this image instead of the built-in one; it must be for\n"
    "                       the card's type, or nothing is sent\n"
    "  --force              install even when the card already has that version,\n"
    "                       or a newer one\n"
    "  --expect TYPE:SERIAL:ID\n"
    "                       the one --card must be this card (as a resume command\n"
    "                       names it), or nothing is sent and the exit status is 3\n"
    "  --limit N            (history) at most N records, the newest\n"
    "  --json               one JSON document on standard output instead of lines\n"
    "  --trace FILE         (list and update) every request sent to the cards and\n"
    "                       every answer, as JSON lines into FILE, for a support\n"
    "                       request; a trace that cannot be written is said once\n"
    "                       and the command goes on; only a trace is overwritten\n"
    "  -h, --help           this help\n"
    "  -V, --version        the program's version\n"
    "\n"
    "Ctrl+C lets the cards being written finish and begins no other; a second\n"
    "Ctrl+C stops at once, names every card that may be left in its bootloader,\n"
    "with the command that resumes it, and ends with the summary (or the JSON\n"
    "document) of every card. Ctrl+Break, closing the console, SIGTERM and\n"
    "SIGHUP stop at once too. With --json every update that ends writes one\n"
    "document; only a usage error writes none.\n"
    "\n"
    "Every update either program begins is recorded, in\n"
    "%LOCALAPPDATA%\\Korbinet\\FwUpdater\\history.jsonl on Windows and\n"
    "$XDG_STATE_HOME/morvane-updater/history.jsonl (~/.local/state by default) on\n"
    "Linux; after a failed update, send that file or 'mvupdate history --json'.\n"
    "\n"
    "Exit status:\n"
    "  0    every chosen card updated, or already up to date or newer\n"
    "       (list: cards found)\n"
    "  1    at least one update failed or a chosen card cannot be opened, or the USB\n"
    "       devices could not be enumerated\n"
    "  2    usage error, several cards and none chosen, or a --card naming several\n"
    "  3    no card plugged in, or a card named by --card is not (or is not the\n"
    "       card --expect names)\n"
    "  4    the --file cannot be read\n"
    "  130  interrupted: some chosen cards were not updated\n";

// Goes straight to stderr instead of through WriteFailure, so nothing is kept for a JSON document:
// a usage error writes none. A null `argument` means there is no word to quote, and the line then
// ends after the problem.
void WriteUsageError(const UsageError& error) {
    WriteWhole(Stream::ErrorStream, [&](ByteBuffer& line) {  // the word it quotes may be of any length
        AppendAscii(line, "mvupdate: ");
        AppendAscii(line, error.problem);
        if (error.argument != nullptr) {
            AppendAscii(line, " '");
            AppendUtf16(line, error.argument);
            AppendAscii(line, "'");
        }
        AppendAscii(line, "\n");
    });
    Write(Stream::ErrorStream, ByteLiteral("Try 'mvupdate --help' for more information.\n"));
}

}  // namespace

// Relies on OpenStreams having run, since every path that writes needs the handles it finds. A
// command line that does not parse ends here with status 2, before the catalogue or a trace is
// touched.
ExitCode RunCommandLine(int32_t count, char16_t* const* arguments) {
    Options options;
    UsageError error;
    if (!ParseArguments(count, arguments, &options, &error)) {
        WriteUsageError(error);
        return ExitCode::ExitUsage;
    }
    switch (options.command) {
        case Command::Help:
            // sizeof counts the terminating zero as well; without the - 1 a NUL byte would follow
            // the help on standard output.
            Write(Stream::OutputStream, ByteSlice{reinterpret_cast<const uint8_t*>(HelpText), sizeof HelpText - 1});
            return ExitCode::ExitUpdated;
        case Command::Version:
            Write(Stream::OutputStream, ByteLiteral("mvupdate " MV_VERSION MV_FIRMWARE_NOTE "\n"));
            return ExitCode::ExitUpdated;
        case Command::History:
            // Returns ahead of the catalogue and the trace, which belong to list and update only.
            return HistoryCommand(options);
        case Command::List:
        case Command::Update: {
            LoadCatalogue();
            // Recorded from before the first card is looked at until after
            // the last has been let go.
            TraceFile trace;
            // Start is skipped without --trace, but Stop below is called either way, so Stop has
            // to accept a trace that was never started.
            if (options.trace != nullptr) {
                trace.Start(options.trace, "mvupdate " MV_VERSION,
                            options.command == Command::List ? "list" : "update");
            }
            // The code is held in a local while the trace, the kept error and the catalogue are
            // given up. A return placed between here and the end of the case would skip the calls
            // still to come.
            ExitCode code = options.command == Command::List ? ListCommand(options) : UpdateCommand(options);
            trace.Stop();
            // The first error is kept (on the heap) for a JSON document; the
            // command is over.
            ForgetFailures();
            ReleaseCatalogue();
            return code;
        }
    }
    // Each case above returns, so this is reached only by a command value that none of them names.
    return ExitCode::ExitUsage;
}

ExitCode CliMain(int32_t count, char16_t* const* arguments) {
    // Has to come first: even a parsing error is written to stderr, and until the streams are
    // opened Write has neither a handle nor the knowledge of whether it faces a console.
    OpenStreams();
    return RunCommandLine(count, arguments);
}
