// mvupdate --trace: what every card was sent and answered, as JSON lines,
// which the emulated card plays back as the card it came from; a trace that
// cannot be written never stops the command.
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "emulator/kernel/kernel.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/json_document.h"
#include "tests/support/test_image.h"

namespace {

using namespace cli_test;

// The trace goes into a folder of its own, as a support request's would.
struct Traces : CliFixture {
    void SetUp() override {
        CliFixture::SetUp();
        emulator::AddFolder(u"C:\\support");
    }
};

const std::u16string TracePath = u"C:\\support\\trace.jsonl";

std::vector<std::string> Lines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string text(bytes.begin(), bytes.end());
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the last line is cut: " << text.substr(start);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every line one JSON object of version 1.
std::vector<json_test::Value> Parsed(const std::vector<std::string>& lines) {
    std::vector<json_test::Value> values;
    for (const std::string& line : lines) {
        std::string error;
        std::optional<json_test::Value> value = json_test::ParseJson(line, &error);
        EXPECT_TRUE(value) << error << " in " << line;
        if (!value) continue;
        EXPECT_EQ((*value)["version"].number, 1) << line;
        values.push_back(*value);
    }
    return values;
}

std::map<std::string, std::vector<emulator::TraceEvent>> ReadBack(const std::vector<uint8_t>& bytes) {
    std::string problem;
    auto cards = emulator::ReadTrace(std::string(bytes.begin(), bytes.end()), problem);
    EXPECT_TRUE(cards) << problem;
    return cards.value_or(std::map<std::string, std::vector<emulator::TraceEvent>>{});
}

// A card at `name` that answers as the trace recorded that path.
emulator::DeviceId PlugPlayback(const std::u16string& name,
                                const std::map<std::string, std::vector<emulator::TraceEvent>>& trace) {
    auto playback = std::make_shared<emulator::TracePlayback>();
    auto found = trace.find(Utf8(emulator::CardPath(name)));
    EXPECT_NE(found, trace.end());
    if (found != trace.end()) playback->events = found->second;
    emulator::DeviceId card = Plug(name, TestCard().Serial(1));  // its identity is the trace's
    emulator::ChangeCard(card, [&](emulator::CardModel& model) { model.playback = playback; });
    return card;
}

// What was asked and answered, without the times.
std::vector<std::string> Described(const std::vector<emulator::TraceEvent>& events) {
    std::vector<std::string> described;
    for (const emulator::TraceEvent& event : events) {
        const auto& setup = event.setup;
        std::string text = std::to_string(static_cast<int>(event.kind)) + " " + event.error;
        if (event.kind == emulator::TraceEvent::Kind::Transfer) {
            text += " " + std::to_string(setup.requestType) + "/" + std::to_string(setup.request) + "/" +
                    std::to_string(setup.value) + "/" + std::to_string(setup.index) + "/" +
                    std::to_string(setup.length) + " moved " + std::to_string(event.moved) + " data";
            for (uint8_t byte : event.data) text += " " + std::to_string(byte);
        }
        described.push_back(text);
    }
    return described;
}

std::string Summary(const std::string& out) {
    size_t blank = out.find("\n\n");
    return blank == std::string::npos ? out : out.substr(blank + 2);
}

// No call departed from the trace, and every one it holds was made (but
// the last closes, which the card does not see).
void ExpectPlayedWhole(emulator::DeviceId card) {
    emulator::CardModel state = emulator::CardState(card);
    ASSERT_TRUE(state.playback);
    const emulator::TracePlayback& trace = *state.playback;
    EXPECT_TRUE(trace.departures.empty()) << trace.departures.front();
    size_t next = trace.next;
    while (next < trace.events.size() && trace.events[next].kind == emulator::TraceEvent::Kind::Close) ++next;
    EXPECT_EQ(next, trace.events.size()) << "the trace was not played to its end";
}

TEST_F(Traces, AnUpdateOfSeveralCardsPlaysBackAsThoseCardsWithExactlyTheSameRequests) {
    emulator::DeviceId a = Plug(u"a", TestCard().Serial(200));
    emulator::DeviceId b = Plug(u"b", TestCard().Serial(300).InBootloader());
    emulator::ChangeCard(b, [](emulator::CardModel& model) {
        model.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 2, 1};  // its third block refused
    });
    CliRun recorded = Run(u"update --all --trace " + TracePath);
    EXPECT_EQ(recorded.exitCode, 1u) << recorded.err;
    EXPECT_EQ(emulator::CardState(a).identity.firmwareVersion, 0x0121);
    std::vector<uint8_t> first = emulator::FileContents(TracePath);
    std::vector<std::string> lines = Lines(first);
    std::vector<json_test::Value> values = Parsed(lines);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values[0]["event"].text, "start");
    EXPECT_EQ(values[0]["utc"].text.size(), std::string("2026-01-01T00:00:01.000Z").size()) << lines[0];
    EXPECT_EQ(values[0]["command"].text, "update");
    // The refused block is there, with the card's word for it.
    bool refused = false;
    for (const json_test::Value& value : values) {
        refused |= value["request"].number == emulator::ModelWriteBlockRequest && value["error"].text == "stalled";
    }
    EXPECT_TRUE(refused) << "no refused block in the trace";

    Restart();
    auto trace = ReadBack(first);
    EXPECT_EQ(trace.size(), 2u);
    emulator::DeviceId playedA = PlugPlayback(u"a", trace);
    emulator::DeviceId playedB = PlugPlayback(u"b", trace);
    CliRun played = Run(u"update --all --trace " + TracePath);
    EXPECT_EQ(played.exitCode, recorded.exitCode) << played.err;
    // The same summary (the stage lines of the two cards interleave as their threads ran).
    EXPECT_EQ(Summary(played.out), Summary(recorded.out));
    ExpectPlayedWhole(playedA);
    ExpectPlayedWhole(playedB);
    // Each card's requests and answers, in order (the two cards' lines
    // interleave as their threads ran).
    auto again = ReadBack(emulator::FileContents(TracePath));
    EXPECT_EQ(again.size(), trace.size());
    for (const auto& [path, events] : trace) EXPECT_EQ(Described(again[path]), Described(events)) << path;
}

TEST_F(Traces, ARequestThatDepartsFromTheTraceIsRefusedAndNamed) {
    Plug(u"a", TestCard().Serial(200));
    ASSERT_EQ(Run(u"update --trace " + TracePath).exitCode, 0u);
    auto trace = ReadBack(emulator::FileContents(TracePath));
    Restart();
    emulator::DeviceId card = PlugPlayback(u"a", trace);
    // Another image: its start request carries other bytes than the trace's.
    emulator::AddFile(u"C:\\other.mvpk", TestImage().Version(0x0130).Blocks({16, 16}));
    CliRun played = Run(u"update --file C:\\other.mvpk");
    EXPECT_EQ(played.exitCode, 1u) << played.out;
    emulator::CardModel state = emulator::CardState(card);
    ASSERT_EQ(state.playback->departures.size(), 1u);
    EXPECT_EQ(state.playback->departures[0].substr(0, 47), "a start request with other data where the trace");
}

// Whatever the trace's file is, the command runs as it would without it and
// says once why nothing was traced.
TEST_F(Traces, ATraceThatCannotBeWrittenIsSaidOnceAndTheUpdateGoesOn) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        const char* said;
    };
    const Case cases[] = {
        {"a folder", [] { emulator::AddFolder(TracePath); }, "cannot be written"},
        {"no permission",
         [] {
             emulator::FileFaults faults;
             faults.failOpen = true;
             faults.openError = 5;
             emulator::SetFileFaults(TracePath, faults);
         },
         "cannot be written"},
        {"a disk that fills up",
         [] {
             emulator::FileFaults faults;
             faults.failWrite = true;
             faults.writeError = 112;
             emulator::SetFileFaults(TracePath, faults);
         },
         "could not be written on"},
    };
    for (const Case& c : cases) {
        Restart();
        emulator::DeviceId a = Plug(u"a", TestCard().Serial(200));
        emulator::DeviceId b = Plug(u"b", TestCard().Serial(300));
        c.setUp();
        CliRun run = Run(u"update --all --trace " + TracePath);
        EXPECT_EQ(run.exitCode, 0u) << c.name << run.err;
        EXPECT_EQ(emulator::CardState(a).identity.firmwareVersion, 0x0121) << c.name;
        EXPECT_EQ(emulator::CardState(b).identity.firmwareVersion, 0x0121) << c.name;
        const std::string start = "mvupdate: the trace '" + Utf8(TracePath) + "' ";
        EXPECT_EQ(run.err.substr(0, start.size()), start) << c.name;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    }
}

// A trace empties its file: never the image, under its own name (a usage
// error) or another (a file that is no trace is left alone).
TEST_F(Traces, TheImageIsNeverOverwritten) {
    const std::u16string image = u"C:\\images\\fw.mvpk";
    const std::vector<uint8_t> bytes = TestImage().Version(0x0121);
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(200));
    emulator::AddFile(image, bytes);
    CliRun refused = Run(u"update --file " + image + u" --trace " + image);
    EXPECT_EQ(refused.exitCode, 2u);
    EXPECT_EQ(refused.err.substr(0, 52), "mvupdate: --trace names the --file image, which it w");
    EXPECT_TRUE(emulator::CardState(card).switchRequests.empty());

    // The same file by another name, as a link or a relative path would give it.
    const std::u16string alias = u"C:\\images\\same-file.mvpk";
    emulator::AddFile(alias, bytes);
    CliRun run = Run(u"update --file " + image + u" --trace " + alias);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(emulator::FileContents(alias), bytes);
    EXPECT_NE(run.err.find("is not a trace"), std::string::npos) << run.err;

    EXPECT_EQ(Run(u"update --trace a --trace b").exitCode, 2u);
    EXPECT_EQ(Run(u"list --trace").exitCode, 2u);
    // Standard output is the command's own: no trace goes there, and no file
    // called "-" is made in its place.
    for (const char16_t* command : {u"list --json --trace -", u"update --trace -"}) {
        CliRun dash = Run(command);
        EXPECT_EQ(dash.exitCode, 2u) << dash.err;
        EXPECT_EQ(dash.err.substr(0, 59), "mvupdate: --trace needs a file, not standard output (./- na");
        EXPECT_EQ(dash.out, "");
        EXPECT_TRUE(emulator::FileContents(u"-").empty());
    }
}

// The update history is JSON lines of version 1 too: a trace named there
// must not take it for an earlier trace and empty it.
TEST_F(Traces, TheUpdateHistoryIsNeverTakenForATrace) {
    const std::u16string folder = u"C:\\Users\\emulated\\AppData\\Local\\Korbinet\\FwUpdater";
    const std::u16string history = folder + u"\\history.jsonl";
    emulator::AddFolder(u"C:\\Users\\emulated\\AppData\\Local\\Korbinet");
    emulator::AddFolder(folder);
    Plug(u"a", TestCard().Serial(200));
    ASSERT_EQ(Run(u"update").exitCode, 0u);
    const std::vector<uint8_t> recorded = emulator::FileContents(history);
    ASSERT_FALSE(recorded.empty()) << "no history was written";
    CliRun run = Run(u"list --trace " + history);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.err.find("names a file that is not a trace"), std::string::npos) << run.err;
    EXPECT_EQ(emulator::FileContents(history), recorded);
}

// The answers' bytes go into the trace as hex: a card whose answer holds
// quotes, backslashes and control bytes leaves every line valid JSON, and
// --json's document on standard output stays one document.
TEST_F(Traces, AnyBytesACardAnswersKeepEveryLineAndTheDocumentValid) {
    TestCard hostile = TestCard().AnswerLength(36);
    const char text[] = "\"\\\x01\x1f\x7f\xff\xc3{}\n\r\t\x00 ok";
    for (size_t i = 0; i < hostile.uniqueText.size(); ++i) hostile.uniqueText[i] = static_cast<uint8_t>(text[i % 16]);
    Plug(u"a", hostile);
    CliRun run = Run(u"list --json --trace " + TracePath);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    std::string error;
    EXPECT_TRUE(json_test::ParseJson(run.out, &error)) << error << " in " << run.out;
    std::vector<json_test::Value> values = Parsed(Lines(emulator::FileContents(TracePath)));
    bool answered = false;
    for (const json_test::Value& value : values) {
        if (value["request"].number != emulator::ModelIdentityRequest) continue;
        answered = true;
        EXPECT_EQ(value["data"].text.substr(24, 32), "225C011F7FFFC37B7D0A0D0900206F6B") << value["data"].text;
        EXPECT_EQ(value["moved"].number, 36);
    }
    EXPECT_TRUE(answered);
}

// A trace is a file from outside: one that is cut, malformed or claims more
// than any card could answer is refused by line, never read as another.
TEST(TraceReading, AHostileTraceIsRefusedByItsLine) {
    const std::string start = "{\"version\": 1, \"ms\": 0, \"event\": \"start\"}\n";
    const std::string head = "{\"version\": 1, \"ms\": 5, \"event\": \"transfer\", \"path\": \"p\", ";
    const std::string setup = "\"requestType\": 192, \"request\": 1, \"value\": 1, \"index\": 0, \"length\": 4, ";
    struct Case {
        const char* name;
        std::string line;
    };
    const Case cases[] = {
        {"not JSON", "version 1"},
        {"cut short", head + setup + "\"data\": \"0102"},
        {"another version", "{\"version\": 2, \"ms\": 0, \"event\": \"close\", \"path\": \"p\"}"},
        {"no path", "{\"version\": 1, \"ms\": 0, \"event\": \"close\"}"},
        {"no time", "{\"version\": 1, \"event\": \"close\", \"path\": \"p\"}"},
        {"a time with a sign", "{\"version\": 1, \"ms\": +5, \"event\": \"close\", \"path\": \"p\"}"},
        {"a time past 64 bits",
         "{\"version\": 1, \"ms\": 18446744073709551621, \"event\": \"close\", \"path\": \"p\"}"},
        {"an unknown event", "{\"version\": 1, \"ms\": 0, \"event\": \"reset\", \"path\": \"p\"}"},
        {"no length", head + "\"requestType\": 192, \"request\": 1, \"value\": 1, \"index\": 0, \"data\": \"\", "
                             "\"moved\": 0, \"error\": \"ok\"}"},
        {"no data", head + setup + "\"moved\": 0, \"error\": \"ok\"}"},
        {"odd hex", head + setup + "\"data\": \"010\", \"moved\": 0, \"error\": \"ok\"}"},
        {"hex that is not hex", head + setup + "\"data\": \"0G\", \"moved\": 1, \"error\": \"ok\"}"},
        {"hex with a sign", head + setup + "\"data\": \"+F\", \"moved\": 1, \"error\": \"ok\"}"},
        {"hex with a blank", head + setup + "\"data\": \" F\", \"moved\": 1, \"error\": \"ok\"}"},
        {"a length over 16 bits", head + "\"requestType\": 192, \"request\": 1, \"value\": 1, \"index\": 0, "
                                         "\"length\": 65536, \"data\": \"\", \"moved\": 0, \"error\": \"ok\"}"},
        {"an answer longer than the room asked for",
         head + setup + "\"data\": \"" + std::string(2 * 65536, 'A') + "\", \"moved\": 65536, \"error\": \"ok\"}"},
        {"a huge line", head + setup + "\"data\": \"" + std::string(1 << 24, '0') + "1\"}"},
    };
    for (const Case& c : cases) {
        std::string problem;
        auto cards = emulator::ReadTrace(start + c.line + "\n", problem);
        EXPECT_FALSE(cards) << c.name;
        EXPECT_EQ(problem.substr(0, 7), "line 2 ") << c.name << ": " << problem;
    }
}

// The room the host offers is all a card can fill, whatever the trace it
// plays back holds.
TEST_F(Traces, APlayedBackAnswerNeverOverrunsTheRoomTheHostOffers) {
    Plug(u"a", TestCard().Serial(200));
    ASSERT_EQ(Run(u"list --trace " + TracePath).exitCode, 0u);
    auto trace = ReadBack(emulator::FileContents(TracePath));
    auto& events = trace[Utf8(emulator::CardPath(u"a"))];
    bool stretched = false;
    for (emulator::TraceEvent& event : events) {
        if (event.kind != emulator::TraceEvent::Kind::Transfer) continue;
        event.data.resize(65536, 0xA5);  // a 64 KiB answer to a request for 36 bytes
        stretched = true;
    }
    ASSERT_TRUE(stretched);
    Restart();
    PlugPlayback(u"a", trace);
    CliRun played = Run(u"list --trace " + TracePath);
    EXPECT_EQ(played.exitCode, 0u) << played.err;
    for (const json_test::Value& value : Parsed(Lines(emulator::FileContents(TracePath)))) {
        if (value["event"].text != "transfer") continue;
        EXPECT_LE(value["moved"].number, value["length"].number);
        EXPECT_EQ(value["data"].text.size(), 2 * value["moved"].number);
    }
}

// A trace whose card comes back at the end of time: it never comes back.
TEST_F(Traces, ACardThatATraceBringsBackAtTheEndOfTimeNeverReturns) {
    Plug(u"a", TestCard().Serial(200));
    ASSERT_EQ(Run(u"update --trace " + TracePath).exitCode, 0u);
    auto trace = ReadBack(emulator::FileContents(TracePath));
    bool switched = false;
    for (emulator::TraceEvent& event : trace[Utf8(emulator::CardPath(u"a"))]) {
        if (switched) event.ms = std::numeric_limits<int64_t>::max();  // everything after the first restart
        switched |= event.kind == emulator::TraceEvent::Kind::Transfer &&
                    event.setup.request == emulator::ModelSwitchModeRequest;
    }
    ASSERT_TRUE(switched);
    Restart();
    PlugPlayback(u"a", trace);
    CliRun played = Run(u"update");
    EXPECT_EQ(played.exitCode, 1u) << played.out;
}

// Sixty-four cards' threads write the one trace at once: every line whole,
// and every request each card took is there.
TEST_F(Traces, SixtyFourCardsAtOnceLoseNoLine) {
    std::vector<std::pair<emulator::DeviceId, std::string>> cards;
    for (int i = 0; i < 64; ++i) {
        std::u16string name = u"c" + std::u16string(1, static_cast<char16_t>(u'A' + i / 26)) +
                              std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        emulator::DeviceId card = Plug(name, TestCard().Serial(1000 + i));
        // Back at once: with so many threads advancing the virtual clock, a
        // restart's wait would run out.
        emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 0; });
        cards.emplace_back(card, Utf8(emulator::CardPath(name)));
    }
    CliRun run = Run(u"update --all --trace " + TracePath);
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    std::vector<std::string> lines = Lines(emulator::FileContents(TracePath));
    EXPECT_EQ(Parsed(lines).size(), lines.size());
    auto trace = ReadBack(emulator::FileContents(TracePath));
    ASSERT_EQ(trace.size(), cards.size());
    for (const auto& [card, path] : cards) {
        emulator::CardModel state = emulator::CardState(card);
        size_t blocks = 0, switches = 0;
        for (const emulator::TraceEvent& event : trace[path]) {
            if (event.kind != emulator::TraceEvent::Kind::Transfer || event.error != "ok") continue;
            blocks += event.setup.request == emulator::ModelWriteBlockRequest;
            switches += event.setup.request == emulator::ModelSwitchModeRequest;
        }
        EXPECT_EQ(state.identity.firmwareVersion, 0x0121) << path;
        EXPECT_EQ(blocks, state.blocks.size()) << path;
        EXPECT_EQ(switches, state.switchRequests.size()) << path;
    }
}
}  // namespace
