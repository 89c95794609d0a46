/*
 * Turns the argument words into an Options in one pass from left to right, then checks the
 * combinations that no single word can show. The first word that is not a help or version flag has
 * to be a command, and that command decides which options may follow. An option with a value takes
 * the next word along with it. Text values are kept as pointers into the caller's arguments, so
 * those strings must outlive both the Options and the UsageError.
 */
#include "cli/arguments.h"

#include "cli/card_identity_text.h"

namespace {

// Exact and case-sensitive. A shorter text stops at its own terminator, which differs from the
// ASCII character there, so nothing is read past its end.
bool Equal(const char16_t* text, const char* ascii) {
    uint32_t i = 0;
    for (; ascii[i] != 0; ++i) {
        if (text[i] != static_cast<char16_t>(ascii[i])) return false;
    }
    return text[i] == 0;
}

bool SameText(const char16_t* a, const char16_t* b) {
    uint32_t i = 0;
    // Stops at the end of a or at the first difference; the units there are equal only if both
    // texts ended together.
    for (; a[i] != 0 && a[i] == b[i]; ++i) {
    }
    return a[i] == b[i];
}

// --limit's count: digits only, from 1 to 4294967295 (no wrap-around).
bool ReadLimit(const char16_t* text, uint32_t* limit) {
    uint64_t value = 0;
    uint32_t length = 0;
    for (; text[length] != 0; ++length) {
        // The length test comes before an eleventh digit is added, so value stays at or below
        // 9999999999 and cannot overflow 64 bits. Leading zeros count towards the ten.
        if (length == 10 || text[length] < u'0' || text[length] > u'9') return false;
        value = value * 10 + static_cast<uint64_t>(text[length] - u'0');
    }
    // Ten digits can still exceed 32 bits: 4294967296 passes the loop and is refused here, before
    // the narrowing cast.
    if (length == 0 || value == 0 || value > 0xFFFFFFFFu) return false;
    *limit = static_cast<uint32_t>(value);
    return true;
}

bool Fail(UsageError* error, const char* problem, const char16_t* argument) {
    *error = UsageError{problem, argument};
    return false;
}

}  // namespace

// The reset at the start matters: null and 0 then mean "not given yet" in the tests for repeated
// options. On false, options may still hold what was read before the bad word.
bool ParseArguments(int32_t count, char16_t* const* arguments, Options* options, UsageError* error) {
    *options = Options{};
    options->command = Command::Help;
    *error = UsageError{nullptr, nullptr};
    bool haveCommand = false;
    for (int32_t i = 1; i < count; ++i) {
        const char16_t* word = arguments[i];
        // Tested ahead of the command, so it works with or without one, and it returns past the
        // combination checks below. A word already taken as an option's value never gets here: in
        // "update --file --help" it is the file name.
        if (Equal(word, "--help") || Equal(word, "-h")) {
            options->command = Command::Help;
            return true;
        }
        if (Equal(word, "--version") || Equal(word, "-V")) {
            options->command = Command::Version;
            return true;
        }
        if (!haveCommand) {
            if (Equal(word, "list")) {
                options->command = Command::List;
            } else if (Equal(word, "update")) {
                options->command = Command::Update;
            } else if (Equal(word, "history")) {
                options->command = Command::History;
            } else if (word[0] == u'-') {
                return Fail(error, "an option comes after the command", word);
            } else {
                return Fail(error, "unknown command", word);
            }
            haveCommand = true;
            continue;
        }
        bool update = options->command == Command::Update;
        bool history = options->command == Command::History;
        if (Equal(word, "--json")) {
            options->json = 1;
        } else if (!history && Equal(word, "--trace")) {
            // The count is tested before the next word is read. An empty word counts as missing,
            // so a stored value is never an empty text.
            if (i + 1 >= count || arguments[i + 1][0] == 0) return Fail(error, "--trace needs a file", nullptr);
            // Stepping i here consumes the value, so the loop does not take it for an option or a
            // stray argument.
            const char16_t* value = arguments[++i];
            if (options->trace != nullptr) return Fail(error, "--trace is given twice", value);
            // "-" reads as standard output, which carries the command's own
            // lines (and --json's one document): a trace there is neither.
            if (Equal(value, "-")) {
                return Fail(error, "--trace needs a file, not standard output (./- names a file called -)", nullptr);
            }
            options->trace = value;
        } else if (update && Equal(word, "--all")) {
            options->all = 1;
        } else if (update && Equal(word, "--force")) {
            options->force = 1;
        } else if (history && Equal(word, "--limit")) {
            if (i + 1 >= count || arguments[i + 1][0] == 0)
                return Fail(error, "--limit needs a number of records", nullptr);
            const char16_t* value = arguments[++i];
            // 0 can stand for "not given" because ReadLimit refuses 0.
            if (options->limit != 0) return Fail(error, "--limit is given twice", value);
            if (!ReadLimit(value, &options->limit)) {
                return Fail(error, "--limit takes a number of records from 1 to 4294967295, not", value);
            }
        } else if ((update || history) && Equal(word, "--card")) {
            if (i + 1 >= count || arguments[i + 1][0] == 0) {
                return Fail(error, "--card needs a serial number, a unique id or a device path", nullptr);
            }
            const char16_t* value = arguments[++i];
            // Tested before the store, which keeps the index within 0 to 63; a 65th card is
            // refused. Repeated names are kept here, and ChooseNamed later drops those that lead
            // to the same card.
            if (options->cardCount == MaxNamedCards) return Fail(error, "too many --card options", value);
            options->cards[options->cardCount++] = value;
        } else if (update && Equal(word, "--file")) {
            if (i + 1 >= count || arguments[i + 1][0] == 0) return Fail(error, "--file needs a file", nullptr);
            const char16_t* value = arguments[++i];
            if (options->file != nullptr) return Fail(error, "--file is given twice", value);
            options->file = value;
        } else if (update && Equal(word, "--expect")) {
            // An empty value is let through here, since ParseIdentityToken refuses it for having
            // no colons.
            if (i + 1 >= count) return Fail(error, "--expect needs the card's identity (TYPE:SERIAL:ID)", nullptr);
            const char16_t* value = arguments[++i];
            if (options->expect != nullptr) return Fail(error, "--expect is given twice", value);
            if (!ParseIdentityToken(value, options->expected)) {
                return Fail(error, "--expect takes a card's identity as TYPE:SERIAL:ID, not", value);
            }
            // Options of another command end up here too: "list --all" gives "unknown option for
            // list".
            options->expect = value;
        } else if (word[0] == u'-') {
            return Fail(error,
                        update    ? "unknown option"
                        : history ? "unknown option for history"
                                  : "unknown option for list",
                        word);
        } else {
            return Fail(error, "unexpected argument", word);
        }
    }
    if (!haveCommand) return Fail(error, "no command given", nullptr);
    // The trace empties its file: never the image the update is to send.
    if (options->trace != nullptr && options->file != nullptr && SameText(options->trace, options->file)) {
        return Fail(error, "--trace names the --file image, which it would overwrite", options->trace);
    }
    // Options may come in any order, so rules about pairs of them wait until every word has been
    // read.
    if (options->all && options->cardCount != 0) return Fail(error, "--all and --card exclude each other", nullptr);
    // A resume command names one card by its path and says who it must be.
    if (options->expect != nullptr && options->cardCount != 1) {
        return Fail(error, "--expect needs exactly one --card", nullptr);
    }
    return true;
}
