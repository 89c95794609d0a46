// mvupdate --trace: what every card was sent and answered, as JSON lines,
// which the emulated card plays back as the card it came from; a trace that
// cannot be written never stops the command.
#include <algorithm>
#include <functional>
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

using Traces = CliFixture;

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
}  // namespace
