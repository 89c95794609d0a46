// Which cards mvupdate updates: --card names exactly one card or is
// refused; a device with the cards' ids that cannot be asked what it is
// still counts as plugged in; a list that is not whole decides nothing.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "platform/kernel.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/test_image.h"

namespace {

using namespace cli_test;

const std::string TryHelp = "Try 'mvupdate --help' for more information.\n";

// A short form's 12 id bytes, all `byte`: written as 24 hex digits.
TestCard WithId(TestCard card, uint8_t byte) {
    card.uniqueId.fill(byte);
    return card;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class CardChoices : public CliFixture {
  public:
    // The cards by name, as plugged in last.
    std::map<char, emulator::DeviceId> cards;

    std::string PathOf(char name) { return Utf8(emulator::CardPath(std::u16string(1, name))); }

    void PlugAs(char name, const emulator::CardIdentity& card) { cards[name] = Plug(std::u16string(1, name), card); }

    // The path as a JSON string's contents: each backslash doubled.
    std::string JsonPath(char name) {
        std::string escaped;
        for (char unit : PathOf(name)) {
            if (unit == '\\') escaped += '\\';
            escaped += unit;
        }
        return escaped;
    }

    // Which cards were asked to restart for an update.
    std::set<char> Updated() {
        std::set<char> updated;
        for (const auto& [name, id] : cards) {
            if (!emulator::CardState(id).switchRequests.empty()) updated.insert(name);
        }
        return updated;
    }
};

// Two cards share serial 417, two more share serial 300 and their unique id
// as well, and two answer in the long form (no serial: they report 0).
TEST_F(CardChoices, EachCardValueNamesOneCardOrIsRefused) {
    auto plugAll = [this] {
        PlugAs('a', WithId(TestCard().Serial(417), 0xA1));
        PlugAs('b', WithId(TestCard().Serial(417), 0xB2));
        PlugAs('c', WithId(TestCard().Serial(200), 0xC3));
        PlugAs('d', TestCard().Type(4).Version(0x0100).AnswerLength(36).UniqueText('M'));
        PlugAs('e', TestCard().Type(4).Version(0x0100).AnswerLength(36).UniqueText('N'));
        PlugAs('f', WithId(TestCard().Serial(300), 0xF0));
        PlugAs('g', WithId(TestCard().Serial(300), 0xF0));
    };
    const std::string notFound = "mvupdate: no card plugged in has the serial number, unique id or device path '";
    const std::string listHint = "'\n'mvupdate list' shows the cards plugged in.\n";
    const struct {
        const char* name;
        std::vector<std::string> values;  // each after its own --card
        uint32_t exitCode;
        std::set<char> updated;
        std::string err;  // exact, or its beginning before "..."
    } cases[] = {
        {"a serial two cards share",
         {"417"},
         2,
         {},
         "mvupdate: 2 cards plugged in have the serial number '417':\n"
         "  MorvA7 (417) at " +
             PathOf('a') + ", unique id A1A1A1A1A1A1A1A1A1A1A1A1\n  MorvA7 (417) at " + PathOf('b') +
             ", unique id B2B2B2B2B2B2B2B2B2B2B2B2\n"
             "Name one by its device path or unique id instead: --card PATH or --card ID.\n"},
        {"a serial and id two cards share",
         {"300"},
         2,
         {},
         "mvupdate: 2 cards plugged in have the serial number '300':\n  MorvA7 (300) at " + PathOf('f') +
             ", unique id F0F0F0F0F0F0F0F0F0F0F0F0\n  MorvA7 (300) at " + PathOf('g') +
             ", unique id F0F0F0F0F0F0F0F0F0F0F0F0\nName one by its device path instead: --card PATH.\n"},
        {"a unique id two cards share",
         {"F0F0F0F0F0F0F0F0F0F0F0F0"},
         2,
         {},
         "mvupdate: 2 cards plugged in have the unique id 'F0F0F0F0F0F0F0F0F0F0F0F0':\n..."},
        {"a serial one card has", {"200"}, 0, {'c'}, ""},
        {"leading zeros are the same serial", {"0200"}, 0, {'c'}, ""},
        {"0 is no serial, though the long forms report it", {"0"}, 3, {}, notFound + "0" + listHint},
        {"no wrap-around past 4294967295 (to 200)", {"4294967496"}, 3, {}, notFound + "4294967496" + listHint},
        {"a sign is no serial", {"+200"}, 3, {}, notFound + "+200" + listHint},
        {"a short form's unique id", {"A1A1A1A1A1A1A1A1A1A1A1A1"}, 0, {'a'}, ""},
        {"a long form's unique id", {"MMMMMMMMMMMMMMMMMMMMMMMM"}, 0, {'d'}, ""},
        {"a long form's path", {PathOf('e')}, 0, {'e'}, ""},
        {"one of two with a shared serial, by path", {PathOf('b')}, 0, {'b'}, ""},
        {"one card named three ways", {"200", PathOf('c'), "C3C3C3C3C3C3C3C3C3C3C3C3"}, 0, {'c'}, ""},
        {"one value that names several stops them all", {"200", "417"}, 2, {}, "mvupdate: 2 cards plugged in..."},
        {"one value that names none stops them all", {"200", "999"}, 3, {}, notFound + "999" + listHint},
        {"an empty value",
         {""},
         2,
         {},
         "mvupdate: --card needs a serial number, a unique id or a device path\n" + TryHelp},
    };
    for (const auto& c : cases) {
        Restart();
        plugAll();
        std::u16string arguments = u"update";
        for (const std::string& value : c.values) arguments += u" --card \"" + Wide(value) + u"\"";
        CliRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.err;
        EXPECT_EQ(Updated(), c.updated) << c.name;
        ExpectText(run.err, c.err, c.name);
        for (char name : c.updated) {
            EXPECT_EQ(emulator::CardState(cards[name]).switchRequests, (std::vector<uint8_t>{2, 1}))
                << c.name << ": updated once";
        }
    }
}

TEST_F(CardChoices, SixtyFourCardOptionsAreTakenAndASixtyFifthIsRefused) {
    PlugAs('a', TestCard().Serial(200));
    std::u16string arguments = u"update";
    for (int i = 0; i < 64; ++i) arguments += u" --card 200";
    CliRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(emulator::CardState(cards['a']).switchRequests, (std::vector<uint8_t>{2, 1})) << "updated once";

    Restart();
    PlugAs('a', TestCard().Serial(200));
    run = Run(arguments + u" --card 200");
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.err, "mvupdate: too many --card options '200'\n" + TryHelp);
    EXPECT_EQ(Updated(), std::set<char>{});
}

// The long form carries no serial: JSON says null, not 0, and the unique id
// tells it apart.
TEST_F(CardChoices, ListShowsTheUniqueIdAndNoSerialForTheLongForm) {
    PlugAs('d', TestCard().Type(4).AnswerLength(36).UniqueText('M'));
    CliRun text = Run(u"list");
    EXPECT_EQ(text.exitCode, 0u);
    EXPECT_EQ(text.out,
              "MorvB9 (0)              Application  rev 0    firmware v1.1.0    built-in v1.1.0 (same)   id "
              "MMMMMMMMMMMMMMMMMMMMMMMM\n");
    CliRun json = Run(u"list --json");
    EXPECT_EQ(json.exitCode, 0u);
    EXPECT_EQ(json.out,
              "{\n  \"cards\": [\n    {\"name\": \"MorvB9 (0)\", \"serial\": null, \"cardType\": 4, \"mode\": "
              "\"Application\", \"hardwareRevision\": 0, \"firmware\": \"v1.1.0\", \"builtIn\": \"v1.1.0\", "
              "\"builtInIsNewer\": false, \"path\": \"" +
                  JsonPath('d') +
                  "\", \"uniqueId\": \"MMMMMMMMMMMMMMMMMMMMMMMM\", \"longForm\": true, \"usable\": true}\n  ]\n}\n");
}

// A device with the cards' ids that cannot say what it is: each reason as
// list says it, in text and in JSON, beside a card that answers.
TEST_F(CardChoices, ADeviceThatCannotBeAskedIsListedWithWhy) {
    const struct {
        const char* word;
        std::string text;
        std::function<void(emulator::CardModel&)> fault;
        uint32_t answerLength;
    } cases[] = {
        {"accessDenied", "no permission to open it",
         [](emulator::CardModel& card) { card.openFault = emulator::Fault{platform::ERROR_ACCESS_DENIED}; }, 28},
        {"gone", "it went away while it was asked what it is",
         [](emulator::CardModel& card) { card.openFault = emulator::Fault{platform::ERROR_FILE_NOT_FOUND}; }, 28},
        {"noDriver", "it cannot be opened through its driver",
         [](emulator::CardModel& card) { card.initialiseFault = emulator::Fault{50}; }, 28},  // ERROR_NOT_SUPPORTED
        {"noAnswer", "it did not answer",
         [](emulator::CardModel& card) {
             card.requestFaults[emulator::ModelIdentityRequest] = emulator::Fault{platform::WAIT_TIMEOUT};
         },
         28},
        {"unknownAnswer", "it answered in no form this program knows", [](emulator::CardModel&) {}, 20},
        {"failed", "it could not be opened or asked what it is (is another program using it?)",
         [](emulator::CardModel& card) {
             card.requestFaults[emulator::ModelIdentityRequest] = emulator::Fault{platform::ERROR_GEN_FAILURE};
         },
         28},
    };
    for (const auto& c : cases) {
        Restart();
        PlugAs('a', TestCard().Serial(200));
        PlugAs('b', TestCard().Serial(300).AnswerLength(c.answerLength));
        emulator::ChangeCard(cards['b'], c.fault);
        CliRun text = Run(u"list");
        EXPECT_EQ(text.exitCode, 0u) << c.word;
        EXPECT_EQ(text.out.substr(text.out.find('\n') + 1), PathOf('b') + " cannot be used: " + c.text + "\n")
            << c.word;
        CliRun json = Run(u"list --json");
        EXPECT_NE(json.out.find("\n    {\"path\": \"" + JsonPath('b') + "\", \"usable\": false, \"reason\": \"" +
                                c.word + "\", \"status\": \"" + c.text + "\"}\n  ]\n}\n"),
                  std::string::npos)
            << json.out;
    }
}

// With a card the user may not open beside one that answers: neither is
// "the only card", --all reports the first as not updated, and a serial
// that fits the second may fit the first as well.
TEST_F(CardChoices, ACardThatCannotBeOpenedStillCounts) {
    auto plug = [this] {
        PlugAs('a', TestCard().Serial(200));
        PlugAs('b', TestCard().Serial(300));
        emulator::ChangeCard(cards['b'], [](emulator::CardModel& card) {
            card.openFault = emulator::Fault{platform::ERROR_ACCESS_DENIED};
        });
    };
    const std::string denied = PathOf('b') + ": Not updated: no permission to open it\n";
    plug();
    CliRun none = Run(u"update");
    EXPECT_EQ(none.exitCode, 2u);
    EXPECT_EQ(none.err, "mvupdate: 2 cards are plugged in: MorvA7 (200), " + PathOf('b') +
                            " (no permission to open it)\nSay which with --card SERIAL (once for each card), or "
                            "update them all with --all.\n");
    EXPECT_EQ(Updated(), std::set<char>{});

    Restart();
    plug();
    CliRun all = Run(u"update --all");
    EXPECT_EQ(all.exitCode, 1u);
    EXPECT_EQ(all.out.substr(all.out.find("\n\n") + 2), "MorvA7 (200): Firmware Update Successful (v1.2.1)\n" + denied);
    EXPECT_EQ(Updated(), std::set<char>{'a'});

    Restart();
    plug();
    CliRun json = Run(u"update --all --json");
    EXPECT_EQ(json.exitCode, 1u);
    EXPECT_NE(json.out.find(
                  "\n    {\"name\": null, \"serial\": null, \"cardType\": null, \"firmwareBefore\": null, "
                  "\"image\": null, \"result\": \"cannotOpen\", \"reason\": {\"problem\": \"accessDenied\", \"text\": "
                  "\"no permission to open it\"}, \"status\": "
                  "\"Not updated: no permission to open it\", \"blocksSent\": 0, \"blocksTotal\": 0, "
                  "\"path\": \"" +
                  JsonPath('b') + "\"}\n  ],\n  \"exitCode\": 1\n}\n"),
              std::string::npos)
        << json.out;

    Restart();
    plug();
    CliRun byPath = Run(u"update --card \"" + Wide(PathOf('b')) + u"\"");
    EXPECT_EQ(byPath.exitCode, 1u);
    EXPECT_EQ(byPath.out, "\n" + denied);
    EXPECT_EQ(Updated(), std::set<char>{});

    Restart();
    plug();
    CliRun bySerial = Run(u"update --card 200");
    EXPECT_EQ(bySerial.exitCode, 2u);
    EXPECT_EQ(bySerial.err,
              "mvupdate: --card '200' may name more than one card: 1 card plugged in could not be "
              "asked what it is:\n  " +
                  PathOf('b') +
                  " (no permission to open it)\nName the card by its device path instead: --card PATH "
                  "('mvupdate list' shows them).\n");
    EXPECT_EQ(Updated(), std::set<char>{});

    Restart();
    plug();
    EXPECT_EQ(Run(u"update --card \"" + Wide(PathOf('a')) + u"\"").exitCode, 0u);
    EXPECT_EQ(Updated(), std::set<char>{'a'});
}

TEST_F(CardChoices, TheOnlyCardPluggedInCannotBeOpened) {
    PlugAs('b', TestCard().Serial(300));
    emulator::ChangeCard(
        cards['b'], [](emulator::CardModel& card) { card.openFault = emulator::Fault{platform::ERROR_ACCESS_DENIED}; });
    CliRun run = Run(u"update");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, "\n" + PathOf('b') + ": Not updated: no permission to open it\n");
    CliRun json = Run(u"update --json");
    EXPECT_EQ(json.exitCode, 1u);
    EXPECT_EQ(json.out.substr(0, 29), "{\n  \"cards\": [\n    {\"name\": n");
    EXPECT_EQ(json.err, "");
    CliRun list = Run(u"list");
    EXPECT_EQ(list.exitCode, 3u) << "listed, but no card can be updated";
    EXPECT_EQ(list.out, PathOf('b') + " cannot be used: no permission to open it\n");
}

// The enumeration fails after it found a card: the cards it did not reach
// are unknown, so "the only card" and "the card with serial 200" are too.
TEST_F(CardChoices, AnEnumerationThatFailsPartWayChoosesNothing) {
    for (const std::u16string arguments : {u"update", u"update --card 200", u"update --all"}) {
        Restart();
        PlugAs('a', TestCard().Serial(200));
        emulator::SetEnumerationFault(1, emulator::Fault{platform::ERROR_GEN_FAILURE});
        CliRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 1u) << Utf8(arguments);
        EXPECT_EQ(run.err, "mvupdate: the USB devices could not be enumerated\n") << Utf8(arguments);
        EXPECT_EQ(Updated(), std::set<char>{}) << Utf8(arguments);
    }
    CliRun json = Run(u"update --json");
    EXPECT_EQ(json.out,
              "{\n  \"cards\": [],\n  \"exitCode\": 1,\n  \"error\": \"the USB devices could not be "
              "enumerated\"\n}\n");
    CliRun list = Run(u"list");
    EXPECT_EQ(list.exitCode, 1u);
    EXPECT_EQ(list.err, "mvupdate: the USB devices could not be enumerated; the list may be incomplete\n");
}

// --file is refused at once, with its reason, before any card is asked.
TEST_F(CardChoices, AFileThatCannotBeReadSaysWhy) {
    const std::u16string file = u"C:\\images\\a7.mvpk";
    const struct {
        const char* reason;
        std::function<void()> make;
    } cases[] = {
        {"there is no such file", [] {}},
        {"no permission to read it",
         [&] {
             emulator::AddFile(file, TestImage());
             emulator::SetFileFaults(file, emulator::FileFaults{true, platform::ERROR_ACCESS_DENIED});
         }},
        {"it is a folder, not a file", [&] { emulator::AddFolder(file); }},
        {"it is not a regular file (a pipe or a device)",
         [&] {
             emulator::AddFile(file, {});
             emulator::SetFileType(file, platform::FILE_TYPE_PIPE);
         }},
        {"it is not a regular file (a pipe or a device)",
         [&] {
             emulator::AddFile(file, {});
             emulator::SetFileType(file, platform::FILE_TYPE_CHAR);
         }},
        {"it is larger than 65536 bytes, the most a firmware image can be",
         [&] { emulator::AddFile(file, std::vector<uint8_t>(65537)); }},
        {"it cannot be read",
         [&] {
             emulator::AddFile(file, TestImage());
             emulator::FileFaults faults;
             faults.failRead = true;
             faults.readError = platform::ERROR_GEN_FAILURE;
             emulator::SetFileFaults(file, faults);
         }},
    };
    for (const auto& c : cases) {
        Restart();
        PlugAs('a', TestCard().Serial(200));
        c.make();
        CliRun run = Run(u"update --file " + file);
        EXPECT_EQ(run.exitCode, 4u) << c.reason;
        EXPECT_EQ(run.err,
                  "mvupdate: cannot read the firmware file 'C:\\images\\a7.mvpk': " + std::string(c.reason) + "\n");
        EXPECT_EQ(CallsTo("ReadFile"), 0u + (std::string(c.reason) == "it cannot be read")) << c.reason;
        EXPECT_EQ(CallsTo("SetupDiGetClassDevsW"), 0u) << "no card is looked at: " << c.reason;
    }
    // The largest file there can be is read.
    Restart();
    PlugAs('a', TestCard().Serial(200));
    emulator::AddFile(file, std::vector<uint8_t>(65536));
    CliRun run = Run(u"update --file " + file);
    EXPECT_EQ(run.exitCode, 1u) << "read, and found to be no image: " << run.err;
}

}  // namespace
