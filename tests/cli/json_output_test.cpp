// update --json ends with exactly one document a JSON parser reads, whatever
// the paths hold and however the update ends; only a usage error writes none.
#include <string>

#include "cli/plugged_cards.h"
#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/json_document.h"

namespace {

using namespace cli_test;

using JsonOutput = CliFixture;

// The name as one argument of the emulated command line, quoted as
// CommandLineToArgvW reads it, in UTF-16 so that a lone half stays in it.
std::u16string Argument(const std::u16string& name) {
    std::u16string argument = u"\"";
    size_t backslashes = 0;
    for (char16_t unit : name) {
        if (unit == u'\\') {
            ++backslashes;
            continue;
        }
        argument.append(unit == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        backslashes = 0;
        argument += unit;
    }
    return argument.append(2 * backslashes, u'\\') + u"\"";
}

json_test::Value Parsed(const std::string& out) {
    std::string error;
    std::optional<json_test::Value> document = json_test::ParseJson(out, &error);
    EXPECT_TRUE(document) << error << " in\n" << out;
    return document.value_or(json_test::Value{});
}

// A card that fails after its restart: its status carries the resume
// command, and with it the file's name, however long and whatever it holds.
TEST_F(JsonOutput, TheDocumentParsesWhateverTheFileNameHolds) {
    std::u16string longName = u"C:\\";
    while (longName.size() < 4000) longName += u"a folder\\";
    longName += u"fw.mvpk";
    const std::u16string names[] = {
        longName,
        u"C:\\fw \"quoted\" \\\\ back.mvpk",
        u"C:\\fw\x1f\x01\t.mvpk",
        u"C:\\\u00dcberschrift \u20ac \U0001F600.mvpk",
        std::u16string(u"C:\\lone \xD800 half.mvpk"),
    };
    for (const std::u16string& name : names) {
        Restart();
        emulator::DeviceId card = Plug(u"a", TestCard().Serial(417));
        emulator::AddFile(name, TestImage().Version(0x0130).Blocks({16, 16, 16}));
        emulator::ChangeCard(card, [](emulator::CardModel& model) {
            model.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 1, 1};
        });
        CliRun run = Run(u"update --json --file " + Argument(name));
        EXPECT_EQ(run.exitCode, 1u);
        json_test::Value document = Parsed(run.out);
        ASSERT_EQ(document["cards"].items.size(), 1u) << run.out.substr(0, 200);
        EXPECT_EQ(document["cards"][0]["result"].text, "failed");
        EXPECT_EQ(document["cards"][0]["status"].text.rfind("Update Failed: block 2 of 3 was refused by the card; the "
                                                            "card may be in its bootloader. Resume with: mvupdate ",
                                                            0),
                  0u);
        EXPECT_EQ(document["exitCode"].number, 1);
    }
    // The whole name, not a cut one.
    Restart();
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(417));
    emulator::AddFile(longName, TestImage().Version(0x0130).Blocks({16, 16}));
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        model.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 1, 1};
    });
    CliRun run = Run(u"update --json --file \"" + longName + u"\"");
    std::string status = Parsed(run.out)["cards"][0]["status"].text;
    std::string tail = "--file \"" + std::string(longName.begin(), longName.end()) + "\"";
    EXPECT_EQ(status.substr(status.size() - tail.size()), tail);
}

// A device path is written as the system gave it: a control character
// escaped, a surrogate without its other half as its own escape.
TEST_F(JsonOutput, ADevicePathIsWrittenExactly) {
    Plug(std::u16string(u"a\x1f\xD800z"), TestCard().Serial(417).Version(0x0121));
    std::u16string path = emulator::CardPath(std::u16string(u"a\x1f\xD800z"));
    std::string expected;
    for (char16_t unit : path) {
        if (unit == 0xD800) {
            expected += "\xED\xA0\x80";  // how the parser keeps a lone half
        } else {
            expected += static_cast<char>(unit);
        }
    }
    for (const char16_t* command : {u"list --json", u"update --json"}) {
        CliRun run = Run(command);
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_NE(run.out.find("#a\\u001f\\ud800z#"), std::string::npos) << run.out;
        EXPECT_EQ(Parsed(run.out)["cards"][0]["path"].text, expected);
    }
}

void WriteNoAdvice(const char16_t*) {}

TEST_F(JsonOutput, EveryEndOfAnUpdateIsOneDocument) {
    struct Case {
        const char* name;
        std::function<void()> plug;
        std::u16string arguments;
        uint32_t exitCode;
        bool error;    // the document names the error
        size_t cards;  // the cards it lists: only one that was chosen and could not be asked
    };
    const Case cases[] = {
        {"no card", [] {}, u"update --json", 3, true, 0},
        {"several, none chosen",
         [] {
             Plug(u"a", TestCard().Serial(200));
             Plug(u"b", TestCard().Serial(300));
         },
         u"update --json", 2, true, 0},
        {"a named card not there", [] { Plug(u"a", TestCard().Serial(200)); }, u"update --json --card 999", 3, true, 0},
        {"a file that cannot be read", [] { Plug(u"a", TestCard().Serial(200)); }, u"update --json --file C:\\none", 4,
         true, 0},
        {"the enumeration failing", [] { emulator::SetClassDevsFault(emulator::Fault{31}); }, u"update --json", 1, true,
         0},
        {"another card than expected", [] { Plug(u"a", TestCard().Serial(200)); },
         u"update --json --card 200 --expect 1:417:000000000000000000000000", 3, true, 0},
        {"a card the user may not open",
         [] {
             emulator::DeviceId card = Plug(u"a", TestCard().Serial(200));
             emulator::ChangeCard(card, [](emulator::CardModel& model) { model.openFault = emulator::Fault{5}; });
             accessAdvice = WriteNoAdvice;
         },
         u"update --json", 1, false, 1},
    };
    for (const Case& c : cases) {
        Restart();
        c.plug();
        CliRun run = Run(c.arguments);
        accessAdvice = nullptr;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        json_test::Value document = Parsed(run.out);
        EXPECT_EQ(document["exitCode"].number, c.exitCode) << c.name;
        EXPECT_EQ(document["cards"].kind, json_test::Value::Kind::Array) << c.name;
        ASSERT_EQ(document["cards"].items.size(), c.cards) << c.name;
        if (c.cards == 0) {
            EXPECT_EQ(document["error"].kind, c.error ? json_test::Value::Kind::String : json_test::Value::Kind::Null)
                << c.name;
        } else {
            EXPECT_EQ(document["cards"][0]["result"].text, "cannotOpen") << c.name;
        }
    }
    // A usage error is no update: nothing on standard output.
    CliRun usage = Run(u"update --json --bogus");
    EXPECT_EQ(usage.exitCode, 2u);
    EXPECT_EQ(usage.out, "");
}

}  // namespace
