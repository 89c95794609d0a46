/*
 * Runs a table of mvupdate command lines against emulated cards and compares the exit code and
 * both output streams of each. A case brings its own way of plugging in cards, so one loop serves
 * them all: restart, plug in, run, compare. In the table, 0 stands for a line that did its work, 2
 * for one that is wrong or leaves open which card is meant, 3 for no card found and 4 for a
 * firmware file that cannot be read.
 */
#include <functional>
#include <vector>

#include "emulator/cards/cards.h"
#include "tests/cli/cli_fixture.h"

namespace {

using namespace cli_test;

// Follows the message when the command line itself is wrong. A line that is well formed but does
// not say which of several cards is meant also returns 2, with its own advice in place of this.
const std::string TryHelp = "Try 'mvupdate --help' for more information.\n";

// Each command line, the cards plugged in, and what mvupdate says and returns.
struct Case {
    // Printed with a failed check; as all cases share one test, it is what tells them apart.
    const char* name;
    // Called for each case, so a case without cards needs a function that does nothing: calling an
    // empty std::function throws.
    std::function<void(CliFixture&)> plug;
    std::u16string arguments;
    uint32_t exitCode;
    std::string out;  // exact, or with a trailing "..." only its beginning
    // Compared by the same rule as out. An empty string has no dots to end in, so it asks that
    // nothing at all was written.
    std::string err;
};

class CommandLines : public CliFixture {
  public:
    // The two cards differ in type and in what is built in for them: v1.2.1 is newer than the
    // first card's v1.1.0, while the second already has its type's v1.1.0. The list case shows
    // both.
    void PlugTwo() {
        Plug(u"a", TestCard().Serial(200));
        Plug(u"b", TestCard().Type(4).Serial(300));
    }
};

TEST_F(CommandLines, EachLineSaysWhatItDidAndReturnsItsCode) {
    auto none = [](CliFixture&) {};
    // Cases with an overlong option such as --forcex use this card on purpose: if the beginning of
    // the word were taken for the option, there would be a card to go on with, and the code would
    // not be 2.
    auto one = [](CliFixture&) { Plug(u"a", TestCard().Serial(200)); };
    // Case is declared before CommandLines and so passes the base class. The cast holds because
    // the loop below hands over the running test, which is derived from CommandLines.
    auto two = [](CliFixture& f) { static_cast<CommandLines&>(f).PlugTwo(); };
    // In the cases with odd characters, each bad character is expected as one U+FFFD, the bytes EF
    // BF BD. The literals are split before "00" because a hex escape takes in every hex digit that
    // follows it. In the last case the output begins with an empty line: no stage was reported,
    // and only the summary follows.
    const std::vector<Case> cases = {
        {"help", none, u"--help", 0, "Usage: mvupdate COMMAND [OPTIONS]\n...", ""},
        {"help wins over what follows it", none, u"update --help --bogus", 0, "Usage: mvupdate...", ""},
        {"version", none, u"--version", 0, "mvupdate 1.1.0\n", ""},
        {"no command", none, u"", 2, "", "mvupdate: no command given\n" + TryHelp},
        {"unknown command", none, u"frob", 2, "", "mvupdate: unknown command 'frob'\n" + TryHelp},
        {"option before the command", none, u"--all update", 2, "",
         "mvupdate: an option comes after the command '--all'\n" + TryHelp},
        {"update's option on list", none, u"list --all", 2, "",
         "mvupdate: unknown option for list '--all'\n" + TryHelp},
        {"--card without its value", none, u"update --card", 2, "",
         "mvupdate: --card needs a serial number, a unique id or a device path\n" + TryHelp},
        {"--all with --card", one, u"update --all --card 200", 2, "",
         "mvupdate: --all and --card exclude each other\n" + TryHelp},
        {"--file twice", none, u"update --file a.mvpk --file b.mvpk", 2, "",
         "mvupdate: --file is given twice 'b.mvpk'\n" + TryHelp},
        {"a stray word", none, u"update now", 2, "", "mvupdate: unexpected argument 'now'\n" + TryHelp},
        // Only the whole word is an option: a longer one is none of them.
        {"--force with more after it", one, u"update --forcex", 2, "",
         "mvupdate: unknown option '--forcex'\n" + TryHelp},
        {"--card with more after it", one, u"update --cardx 200", 2, "",
         "mvupdate: unknown option '--cardx'\n" + TryHelp},
        {"--json with more after it", one, u"update --json2", 2, "", "mvupdate: unknown option '--json2'\n" + TryHelp},
        {"--all with more after it", one, u"update --all-cards", 2, "",
         "mvupdate: unknown option '--all-cards'\n" + TryHelp},
        {"--file with more after it", one, u"update --files a.mvpk", 2, "",
         "mvupdate: unknown option '--files'\n" + TryHelp},
        {"list's --json with more after it", one, u"list --jsonx", 2, "",
         "mvupdate: unknown option for list '--jsonx'\n" + TryHelp},
        {"--help with more after it", none, u"update --helpme", 2, "",
         "mvupdate: unknown option '--helpme'\n" + TryHelp},
        {"a command with more after it", none, u"updates", 2, "", "mvupdate: unknown command 'updates'\n" + TryHelp},
        {"list without a card", none, u"list", 3, "",
         "mvupdate: no card found; plug one in (and check its driver) and try again\n"},
        {"update without a card", none, u"update", 3, "",
         "mvupdate: no card found; plug one in (and check its driver) and try again\n"},
        {"a named card that is not there", one, u"update --card 999", 3, "",
         "mvupdate: no card plugged in has the serial number, unique id or device path '999'\n"
         "'mvupdate list' shows the cards plugged in.\n"},
        // A value that is no text (a byte of another encoding): shown with
        // U+FFFD where it is, not as the serial of the card that is there.
        // An escape sequence in a value does not reach the terminal: it could
        // rewrite the very message that quotes it.
        {"a named card with an escape sequence", one, u"update --card 2\x1b[2K\r00", 3, "",
         "mvupdate: no card plugged in has the serial number, unique id or device path '2\xEF\xBF\xBD[2K"
         "\xEF\xBF\xBD"
         "00'\n"
         "'mvupdate list' shows the cards plugged in.\n"},
        {"a named card with a byte that is no text", one,
         u"update --card 2\xD800"
         u"00",
         3, "",
         "mvupdate: no card plugged in has the serial number, unique id or device path '2\xEF\xBF\xBD"
         "00'\n"
         "'mvupdate list' shows the cards plugged in.\n"},
        {"several cards and none chosen", two, u"update", 2, "",
         "mvupdate: 2 cards are plugged in: MorvA7 (200), MorvB9 (300)\n"
         "Say which with --card SERIAL (once for each card), or update them all with --all.\n"},
        {"--json without a card: still a document", none, u"update --json", 3,
         "{\n  \"cards\": [],\n  \"exitCode\": 3,\n  \"error\": \"no card found; plug one in (and check its driver) "
         "and try again\"\n}\n",
         "mvupdate: no card found; plug one in (and check its driver) and try again\n"},
        {"--json with several cards and none chosen", two, u"update --json", 2,
         "{\n  \"cards\": [],\n  \"exitCode\": 2,\n  \"error\": \"2 cards are plugged in: MorvA7 (200), MorvB9 "
         "(300)\"\n}\n",
         "mvupdate: 2 cards are plugged in: MorvA7 (200), MorvB9 (300)\n"
         "Say which with --card SERIAL (once for each card), or update them all with --all.\n"},
        {"a file that cannot be read", one, u"update --file missing.mvpk", 4, "",
         "mvupdate: cannot read the firmware file 'missing.mvpk': there is no such file\n"},
        {"list", two, u"list", 0,
         "MorvA7 (200)            Application  rev 3    firmware v1.1.0    built-in v1.2.1 (newer)  id "
         "000000000000000000000000\n"
         "MorvB9 (300)            Application  rev 3    firmware v1.1.0    built-in v1.1.0 (same)   id "
         "000000000000000000000000\n",
         ""},
        {"the only card", one, u"update", 0,
         "MorvA7 (200): Switching Card to Bootloader\n"
         "MorvA7 (200): Start Firmware Update\n"
         "MorvA7 (200): Loading Firmware\n"
         "MorvA7 (200): Switching Card to Application\n"
         "MorvA7 (200): Firmware Update Successful\n"
         "\n"
         "MorvA7 (200): Firmware Update Successful (v1.2.1)\n",
         ""},
        {"a card already up to date", two, u"update --card 300", 0,
         "\nMorvB9 (300): Already up to date (v1.1.0); --force installs v1.1.0 again\n", ""},
    };
    for (const Case& c : cases) {
        // Comes before the cards are plugged in, so that none is left from the case before. The
        // two list rows, for example, need exactly their two cards, still at v1.1.0.
        Restart();
        c.plug(*this);
        CliRun run = Run(c.arguments);
        // Expected and not asserted, so one wrong case does not hide the results of those after
        // it.
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        // For "Usage: mvupdate..." only the first 15 characters are compared, so the help text can
        // change further on without touching the table.
        ExpectText(run.out, c.out, c.name);
        ExpectText(run.err, c.err, c.name);
    }
}

}  // namespace
