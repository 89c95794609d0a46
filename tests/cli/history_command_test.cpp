// mvupdate history: the recorded updates read back newest first, chosen by
// card and counted, from a history that may be torn, rotated, edited or
// garbage, always as lines a terminal shows as written or as one valid
// JSON document.
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/support/json_document.h"

namespace {

using namespace cli_test;

// Must be the very folder the program uses for the emulated user, or the records planted here
// would never be read.
const std::u16string Folder = u"C:\\Users\\emulated\\AppData\\Local\\Korbinet\\FwUpdater";
const std::u16string History = Folder + u"\\history.jsonl";
// Holds the older records: the cases expect its lines after all those of the current file.
const std::u16string Previous = Folder + u"\\history.jsonl.1";

// One record as the programs write it; `seconds` tells records apart, and
// `path` is as JSON writes it.
std::string Record(int seconds, int serial, const std::string& path = R"(\\\\?\\usb#card1)",
                   const std::string& result = "updated", const std::string& reasonText = "") {
    // The seconds are padded to two digits so that they stand at characters 17 and 18 of the time,
    // where the tests cut them out: 5 gives "12:00:05.000Z".
    std::string time = "2024-05-01T12:00:" + std::string(seconds < 10 ? "0" : "") + std::to_string(seconds) + ".000Z";
    // Adding 1000 and dropping the first digit keeps the leading zeros of the last three: 417
    // becomes 1417, then "417", and 5 becomes "005". With 21 zeros before them that makes the 24
    // digits of a unique id.
    std::string id = std::string(21, '0') + std::to_string(serial % 1000 + 1000).substr(1);
    // Path and reason text go in unescaped, so a caller must pass them as JSON spells them. A
    // reason text also turns the reason from null into an empty object; the two are null together.
    return "{\"version\": 1, \"time\": \"" + time +
           "\", \"program\": \"mvupdate\", \"programVersion\": \"1.1.0\", \"card\": {\"name\": \"MorvA7 (" +
           std::to_string(serial) + ")\", \"cardType\": 1, \"serial\": " + std::to_string(serial) +
           ", \"uniqueId\": \"" + id + "\", \"mode\": \"Application\", \"hardwareRevision\": 3, \"path\": \"" + path +
           "\"}, \"firmwareBefore\": \"v1.1.0\", \"image\": {\"version\": \"v1.2.1\", \"cardType\": 1, \"builtIn\": 1, "
           "\"file\": null, \"size\": 100, \"sha256\": null}, \"result\": \"" +
           result + "\", \"reason\": " + (reasonText.empty() ? "null" : "{}") +
           ", \"reasonText\": " + (reasonText.empty() ? "null" : "\"" + reasonText + "\"") +
           ", \"blocksSent\": 1, \"blocksTotal\": 1, \"seconds\": 1.000}";
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class HistoryCommand : public CliFixture {
  protected:
    // An empty string means no file at all, not an empty one, which is why the case of an empty
    // file passes a lone line break. With both empty only the folders are made.
    void Files(const std::string& current, const std::string& previous = "") {
        emulator::AddFolder(u"C:\\Users\\emulated\\AppData\\Local\\Korbinet");
        emulator::AddFolder(Folder);
        if (!current.empty()) emulator::AddFile(History, Bytes(current));
        if (!previous.empty()) emulator::AddFile(Previous, Bytes(previous));
    }

    // The seconds of each record `history --json` gives, in order, and its
    // skipped count; the document must parse.
    std::vector<int> Seconds(const std::u16string& options, int* skipped) {
        // The options are appended as they are, so they must be empty or begin with a space.
        CliRun run = Run(u"history --json" + options);
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        std::string error;
        auto document = json_test::ParseJson(run.out, &error);
        EXPECT_TRUE(document) << error << "\n" << run.out;
        std::vector<int> seconds;
        // Leaves *skipped untouched, so the caller's starting value shows that no count was read.
        if (!document) return seconds;
        for (const json_test::Value& record : (*document)["records"].items) {
            // In "2024-05-01T12:00:03.000Z" the two characters from 17 on are "03", which gives 3.
            seconds.push_back(std::stoi(record["time"].text.substr(17, 2)));
        }
        *skipped = static_cast<int>((*document)["skipped"].number);
        return seconds;
    }
};

TEST_F(HistoryCommand, GivesTheChosenRecordsNewestFirstPassingOverWhatIsNoRecord) {
    // Both files run oldest to newest, and each has one record of card 417 and one of card 500, so
    // a choice by card has to draw on both.
    const std::string rotated = Record(1, 417) + "\n" + Record(2, 500, R"(\\\\?\\usb#card2)") + "\n";
    const std::string current = Record(3, 417) + "\n" + Record(4, 500, R"(\\\\?\\usb#card2)") + "\n";
    // 10,485,760 bytes without a line break: however long, it counts as one skipped line.
    const std::string garbage = std::string(10 << 20, 'g');
    // The skipped count spans both files, and blank lines are not in it: the case of lines that
    // are no record has nine besides record 3, two of them blank, so 7. The limit applies after
    // the choice of card: --card 417 --limit 1 gives record 3 although record 4 is newer.
    const struct {
        const char* name;
        std::string current, previous;
        std::u16string options;
        std::vector<int> seconds;
        int skipped;
    } cases[] = {
        {"the current file, then the rotated one", current, rotated, u"", {4, 3, 2, 1}, 0},
        {"by serial", current, rotated, u" --card 417", {3, 1}, 0},
        {"by path", current, rotated, u" --card \\\\?\\usb#card2", {4, 2}, 0},
        {"by unique id", current, rotated, u" --card 000000000000000000000500", {4, 2}, 0},
        {"by either of two", current, rotated, u" --card 417 --card 500", {4, 3, 2, 1}, 0},
        {"a serial no card had", current, rotated, u" --card 99", {}, 0},
        {"at most N", current, rotated, u" --limit 3", {4, 3, 2}, 0},
        {"at most N of the card's", current, rotated, u" --card 417 --limit 1", {3}, 0},
        {"only the rotated file", "", rotated, u"", {2, 1}, 0},
        {"a torn last line", current + Record(5, 417).substr(0, 40), "", u"", {4, 3}, 1},
        {"a torn last line of the rotated file",
         current,
         Record(2, 417) + "\n" + Record(1, 417).substr(0, 50),
         u"",
         {4, 3, 2},
         1},
        {"lines that are no record",
         Record(3, 417) +
             "\nnot json\n{\"version\": 2}\n[1]\n{\"version\": \"1\"}\n{\"version\": 1.0}\n{\"version\": 1\n\n  \n" +
             Record(4, 417) + "}\n",
         "",
         u"",
         {3},
         7},
        {"a line longer than any record",
         Record(3, 417) + "\n" + std::string(200000, '{') + "\n" + Record(4, 417) + "\n",
         "",
         u"",
         {4, 3},
         1},
        {"a nesting deeper than any record",
         Record(3, 417) + "\n{\"a\": " + std::string(40, '[') + std::string(40, ']') + ", \"version\": 1}\n",
         "",
         u"",
         {3},
         1},
        {"10 MB of garbage between records",
         Record(1, 417) + "\n" + garbage + "\n" + garbage.substr(0, 1000) + "\n\x01\xff\n" + Record(2, 417) + "\n" +
             garbage,
         "",
         u"",
         {2, 1},
         4},
        {"an empty file", "\n", "", u"", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files(c.current, c.previous);
        // No document gives -1, so a count that was never read can't pass for none skipped.
        int skipped = -1;
        EXPECT_EQ(Seconds(c.options, &skipped), c.seconds);
        EXPECT_EQ(skipped, c.skipped);
        // The lines say the same, in the same order.
        CliRun lines = Run(u"history" + c.options);
        EXPECT_EQ(lines.exitCode, 0u);
        std::vector<int> seconds;
        // Steps from line start to line start. It ends because the last line has its line break
        // too: find gives the last index, and one more is size().
        for (size_t at = 0; at < lines.out.size(); at = lines.out.find('\n', at) + 1) {
            seconds.push_back(std::stoi(lines.out.substr(at + 17, 2)));
        }
        EXPECT_EQ(seconds, c.seconds) << lines.out;
        // The next case needs a fresh start: Files doesn't remove a file whose text is empty, so
        // an old rotated file would add its records.
        Restart();
    }
}

TEST_F(HistoryCommand, ALineSaysWhenWhichCardWhatItWasGivenAndHowItEnded) {
    // The older record is written first and must come out last. The doubled backslashes are
    // JSON's, so the line shows the path with them undone.
    Files(Record(1, 417) + "\n" + Record(2, 417, R"(\\\\?\\usb#card1)", "failed", "the card did not answer") + "\n");
    CliRun run = Run(u"history");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.out,
              "2024-05-01T12:00:02.000Z  MorvA7 (417) at \\\\?\\usb#card1  v1.1.0 -> v1.2.1  failed: the card did "
              "not answer\n"
              "2024-05-01T12:00:01.000Z  MorvA7 (417) at \\\\?\\usb#card1  v1.1.0 -> v1.2.1  updated\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(HistoryCommand, NoHistoryIsNoError) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "an empty folder" : "no folder");
        // Makes the folders but neither file, so the program finds the place and nothing in it.
        if (folder) Files("");
        CliRun run = Run(u"history");
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.out, "");
        // The notice goes to standard error, so a script reading standard output gets nothing, not
        // a line that looks like a record.
        EXPECT_EQ(run.err, "mvupdate: no updates recorded yet\n");
        run = Run(u"history --json");
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.out, "{\"records\": [], \"skipped\": 0}\n");
        // A look at no history leaves none behind, nor its lock.
        EXPECT_FALSE(emulator::FileExists(History));
        EXPECT_FALSE(emulator::FileExists(Folder + u"\\history.lock"));
        Restart();
    }
}

TEST_F(HistoryCommand, HostileTextStaysOutOfTheDocumentAndOffTheScreen) {
    // Valid JSON with escapes a terminal would act on: passed through, and
    // shown replaced. Raw control bytes, invalid UTF-8, stray quotes and
    // surrogates written as UTF-8 are no JSON: passed over.
    const std::string escapes = Record(3, 417, "\\u001b[2J\\u202e\\\"quoted\\\"\\ud800", "failed", "\\u0007bell");
    // Each broken record below is this valid one with the M of the name replaced, so that one
    // change is the only ground for passing it over.
    std::string raw = Record(1, 417);
    std::string control = raw;
    control.replace(control.find("MorvA7"), 1, "\x1b");
    std::string invalid = raw;
    // 0xC3 opens a two-byte character, but 0x28 is a plain "(" and can't continue it.
    invalid.replace(invalid.find("MorvA7"), 1, "\xc3\x28");
    std::string surrogate = raw;
    // These bytes are U+D800, half of a surrogate pair, put into UTF-8 form, which UTF-8 forbids.
    surrogate.replace(surrogate.find("MorvA7"), 1, "\xed\xa0\x80");
    std::string overlong = raw;
    // An overlong form: two bytes for "/", which UTF-8 allows only as one.
    overlong.replace(overlong.find("MorvA7"), 1, "\xc0\xaf");
    std::string quote = raw;
    // Ends the name's string early and leaves the rest of the name as stray text after it.
    quote.replace(quote.find("MorvA7"), 1, "\"");
    Files(control + "\n" + invalid + "\n" + surrogate + "\n" + overlong + "\n" + quote + "\n" + escapes + "\n");

    CliRun run = Run(u"history --json");
    std::string error;
    auto document = json_test::ParseJson(run.out, &error);
    ASSERT_TRUE(document) << error << "\n" << run.out;
    ASSERT_EQ((*document)["records"].items.size(), 1u);
    EXPECT_EQ((*document)["skipped"].number, 5);
    EXPECT_EQ((*document)["records"][0]["card"]["path"].text, "\x1b[2J\xe2\x80\xae\"quoted\"\xed\xa0\x80");

    run = Run(u"history");
    // Each such character becomes one U+FFFD (EF BF BD), while the "[2J" after the escape stays as
    // plain text. "bell" is a literal of its own because its "be" would otherwise be read as more
    // digits of \xbd.
    EXPECT_EQ(run.out,
              "2024-05-01T12:00:03.000Z  MorvA7 (417) at \xef\xbf\xbd[2J\xef\xbf\xbd\"quoted\"\xef\xbf\xbd  v1.1.0 -> "
              "v1.2.1  failed: \xef\xbf\xbd"
              "bell\n");
    EXPECT_EQ(run.err, "mvupdate: 5 lines of the history are no records and were passed over\n");
}

// Here the record comes from the program's own update, not from Record(), so this ties what is
// written to what is read. Version 0x0110 is older than the built-in v1.2.1, so there is something
// to install.
TEST_F(HistoryCommand, AnUpdateIsReadBackAsItWasRecorded) {
    Plug(u"card1", TestCard().Serial(417).Version(0x0110));
    ASSERT_EQ(Run(u"update").exitCode, 0u);
    CliRun run = Run(u"history --json --card 417");
    auto document = json_test::ParseJson(run.out);
    ASSERT_TRUE(document) << run.out;
    ASSERT_EQ((*document)["records"].items.size(), 1u);
    const json_test::Value& record = (*document)["records"][0];
    EXPECT_EQ(record["card"]["serial"].number, 417);
    EXPECT_EQ(record["result"].text, "updated");
    EXPECT_EQ(record["program"].text, "mvupdate");
}

TEST_F(HistoryCommand, ABadLimitIsAUsageError) {
    // 4294967296 is one past the largest 32-bit number and must be refused, not wrapped to 0; "1x"
    // shows that the whole value has to be a number.
    const struct {
        std::u16string options;
        std::string message;
    } cases[] = {
        {u"--limit 0", "mvupdate: --limit takes a number of records from 1 to 4294967295, not '0'\n"},
        {u"--limit -1", "mvupdate: --limit takes a number of records from 1 to 4294967295, not '-1'\n"},
        {u"--limit 4294967296", "mvupdate: --limit takes a number of records from 1 to 4294967295, not '4294967296'\n"},
        {u"--limit 1x", "mvupdate: --limit takes a number of records from 1 to 4294967295, not '1x'\n"},
        {u"--limit", "mvupdate: --limit needs a number of records\n"},
        {u"--limit 1 --limit 2", "mvupdate: --limit is given twice '2'\n"},
        {u"--trace t.jsonl", "mvupdate: unknown option for history '--trace'\n"},
        {u"--all", "mvupdate: unknown option for history '--all'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.options));
        CliRun run = Run(u"history " + c.options);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message + "Try 'mvupdate --help' for more information.\n");
    }
}

}  // namespace
