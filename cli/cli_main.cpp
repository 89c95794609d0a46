#include "cli/cli_main.h"

#include "cli/arguments.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/line_text.h"
#include "cli/list_command.h"
#include "cli/update_command.h"
#include "firmware/catalogue.h"
#include "platform/console.h"

#ifndef MV_VERSION
#define MV_VERSION "0.0.0"
#endif

#ifdef MV_PLACEHOLDER_FIRMWARE
#define MV_FIRMWARE_NOTE " (placeholder firmware, not for real cards)"
#else
#define MV_FIRMWARE_NOTE ""
#endif

namespace {

const char HelpText[] =
    "Usage: mvupdate COMMAND [OPTIONS]\n"
    "Updates the firmware of the Morvane cards plugged in over USB.\n"
    "\n"
    "Commands:\n"
    "  list [--json]        every card plugged in: name, mode, hardware revision,\n"
    "                       firmware, the newest built-in firmware for its type,\n"
    "                       unique id; and each card that cannot be used, and why\n"
    "  update [--card SERIAL|ID|PATH]... [--all] [--file IMAGE.mvpk] [--force] [--json]\n"
    "                       updates the chosen cards, each on a thread of its own:\n"
    "                       without --card or --all, the only card plugged in\n"
    "\n"
    "Options:\n"
    "  --card SERIAL|ID|PATH  one card by its serial number, unique id or device\n"
    "                       path, as list shows them (repeatable)\n"
    "  --all                every card plugged in\n"
    "  --file IMAGE.mvpk    this image instead of the built-in one; it must be for\n"
    "                       the card's type, or nothing is sent\n"
    "  --force              install even when the card already has that version\n"
    "  --json               one JSON document on standard output instead of lines\n"
    "  -h, --help           this help\n"
    "  -V, --version        the program's version\n"
    "\n"
    "Ctrl+C lets the cards being written finish and begins no other; a second\n"
    "Ctrl+C stops at once and names the cards that may be left in their\n"
    "bootloader, with the command that resumes each.\n"
    "\n"
    "Exit status:\n"
    "  0    every chosen card updated, or already up to date (list: cards found)\n"
    "  1    at least one update failed or a chosen card cannot be opened, or the USB\n"
    "       devices could not be enumerated\n"
    "  2    usage error, several cards and none chosen, or a --card naming several\n"
    "  3    no card plugged in, or a card named by --card is not\n"
    "  4    the --file cannot be read\n"
    "  130  interrupted: some chosen cards were not updated\n";

void WriteUsageError(const UsageError& error) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "mvupdate: ");
    AppendAscii(line, error.problem);
    if (error.argument != nullptr) {
        AppendAscii(line, " '");
        AppendUtf16(line, error.argument);
        AppendAscii(line, "'");
    }
    WriteLine(Stream::ErrorStream, line);
    Write(Stream::ErrorStream, ByteLiteral("Try 'mvupdate --help' for more information.\n"));
}

}  // namespace

ExitCode RunCommandLine(int32_t count, char16_t* const* arguments) {
    Options options;
    UsageError error;
    if (!ParseArguments(count, arguments, &options, &error)) {
        WriteUsageError(error);
        return ExitCode::ExitUsage;
    }
    switch (options.command) {
        case Command::Help:
            Write(Stream::OutputStream, ByteSlice{reinterpret_cast<const uint8_t*>(HelpText), sizeof HelpText - 1});
            return ExitCode::ExitUpdated;
        case Command::Version:
            Write(Stream::OutputStream, ByteLiteral("mvupdate " MV_VERSION MV_FIRMWARE_NOTE "\n"));
            return ExitCode::ExitUpdated;
        case Command::List:
        case Command::Update: {
            LoadCatalogue();
            ExitCode code = options.command == Command::List ? ListCommand(options) : UpdateCommand(options);
            ReleaseCatalogue();
            return code;
        }
    }
    return ExitCode::ExitUsage;
}

ExitCode CliMain() {
    OpenStreams();
    int32_t count = 0;
    char16_t** arguments = platform::CommandLineToArgvW(platform::GetCommandLineW(), &count);
    if (arguments == nullptr) {
        Write(Stream::ErrorStream, ByteLiteral("mvupdate: the command line cannot be read\n"));
        return ExitCode::ExitUsage;
    }
    ExitCode code = RunCommandLine(count, arguments);
    platform::LocalFree(arguments);
    return code;
}
