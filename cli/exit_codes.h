// What mvupdate's exit status tells a script. Documented in --help and the
// README; a new code goes at the end, an old one never changes meaning.
#pragma once

#include <cstdint>

enum class ExitCode : uint32_t {
    ExitUpdated = 0,         // every chosen card updated, or already up to date (list: cards listed)
    ExitUpdateFailed = 1,    // at least one update failed, or the cards could not be enumerated
    ExitUsage = 2,           // the command line is wrong, or does not say which card
    ExitNoCard = 3,          // no card plugged in, or a card named by --card is not
    ExitFileUnreadable = 4,  // the --file cannot be read
    ExitInterrupted = 130,   // Ctrl+C: some cards were not updated (as a shell reports SIGINT)
};
