// Interrupts while cards are updated: which cards may begin after the first
// Ctrl+C, what a stop at once (a second Ctrl+C, Ctrl+Break, the console
// closed) says about every card, and the exit status each gives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cli/card_lines.h"
#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "emulator/kernel/kernel.h"
#include "platform/console.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/json_document.h"

namespace {

using namespace cli_test;

using Stops = CliFixture;

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

bool IsWriteBlock(const emulator::Call& call) {
    return call.function == "WinUsb_ControlTransfer" && call.bytes.size() > 1 &&
           call.bytes[1] == emulator::ModelWriteBlockRequest;
}

// A death test's standard output, kept in a file the test reads after the
// program under test has ended: the child is this test run again, so both
// name the file after the test's own process.
std::string StoppedOutputFile() {
    pid_t owner = ::testing::internal::InDeathTestChild() ? ::getppid() : ::getpid();
    return ::testing::TempDir() + "mv-stop-" + std::to_string(owner) + ".out";
}

void SendOutputToFile(const std::string& path) {
    std::fflush(stdout);  // what the test program wrote before is not the program's
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    ::close(file);
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // the program ends with _Exit: nothing may wait in a buffer
    emulator::EchoStandardStreams(true);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// One card fails on its own (its thread cannot be started); another is not
// begun because Ctrl+C came just before its thread ran: the failure is what
// the exit status tells, and the card not begun heard nothing.
TEST_F(Stops, AFailureOutweighsACardNotBegunAfterCtrlC) {
    emulator::DeviceId a = Plug(u"a", TestCard().Serial(200));
    emulator::DeviceId b = Plug(u"b", TestCard().Serial(300));
    int threads = 0;
    emulator::AfterEachCall([&](const emulator::Call& call) {
        if (call.function != "CreateThread") return;
        ++threads;                                        // two to ask the cards, then one per update
        if (threads == 2) emulator::FailCreateThread(8);  // card a's update thread
        if (threads == 4) emulator::SendConsoleEvent(platform::CTRL_C_EVENT);  // before card b's thread runs
    });
    CliRun run = Run(u"update --all");
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    EXPECT_EQ(run.out.substr(run.out.find("\n\n") + 2),
              "MorvA7 (200): Update Failed; try again with: mvupdate update --card \"" +
                  Narrow(emulator::CardPath(u"a")) +
                  "\" --expect \"1:200:000000000000000000000000\"\n"
                  "MorvA7 (300): Not started (interrupted)\n");
    EXPECT_TRUE(emulator::CardState(a).switchRequests.empty());
    emulator::CardModel state = emulator::CardState(b);
    EXPECT_TRUE(state.switchRequests.empty());
    EXPECT_TRUE(state.blocks.empty());
}

// A card that answered in its application at the end runs its firmware,
// whatever its outcome: a stop does not send its user to a bootloader.
TEST_F(Stops, ACardHeardFromInItsApplicationIsNotInItsBootloader) {
    CardRun run{};
    run.entry.info.mode = CardMode::Application;
    run.started.store(1);
    run.stage.store(UpdateState::SwitchToApplication);
    run.outcome.store(UpdateState::UpdateFailed);
    EXPECT_TRUE(MayBeInBootloader(run));
    run.returnedVersion.store(0x0110);
    run.returned.store(1);
    EXPECT_FALSE(MayBeInBootloader(run));
}

// Ctrl+Break and the console closing do not wait for the card being written.
TEST_F(Stops, CtrlBreakAndClosingTheConsoleStopAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (uint32_t event : {platform::CTRL_BREAK_EVENT, platform::CTRL_CLOSE_EVENT}) {
        EXPECT_EXIT(
            {
                emulator::EchoStandardStreams(true);
                Plug(u"a", TestCard().Serial(200));
                emulator::AfterEachCall([&](const emulator::Call& call) {
                    if (IsWriteBlock(call)) emulator::SendConsoleEvent(event);
                });
                Run(u"update");
            },
            ::testing::ExitedWithCode(130),
            "^mvupdate: stopped at once.\nMorvA7 \\(200\\) may be left in its bootloader; resume with: mvupdate "
            "update --card \"[^\"]+\" --expect \"1:200:0{24}\"\n$")
            << event;
    }
}

// Card a failed after its restart, in its bootloader; card b is being
// written (slowly: each block takes a few milliseconds of real time) when
// Ctrl+C comes twice. Both are named with their resume commands, and the
// summary (or the document) accounts for both.
class StopsWithOneFailed : public CliFixture {
  public:
    void Stop(bool json) {
        emulator::DeviceId a = Plug(u"a", TestCard().Serial(200).InBootloader());
        Plug(u"b", TestCard().Serial(300));
        emulator::AddFile(u"C:\\long.mvpk", TestImage().Version(0x0130).Blocks(std::vector<uint32_t>(200, 16)));
        emulator::ChangeCard(a, [](emulator::CardModel& model) {
            model.requestFaults[emulator::ModelStartUpdateRequest] = emulator::Fault{31};
        });
        emulator::SetCallLatency([](const char*, uint8_t request) -> uint32_t {
            return request == emulator::ModelWriteBlockRequest ? 5 : 0;
        });
        int blocks = 0;  // only card b sends blocks
        emulator::AfterEachCall([&](const emulator::Call& call) {
            if (!IsWriteBlock(call) || ++blocks != 50) return;
            emulator::SendConsoleEvent(platform::CTRL_C_EVENT);
            emulator::SendConsoleEvent(platform::CTRL_C_EVENT);
        });
        Run(json ? u"update --all --file C:\\long.mvpk --json" : u"update --all --file C:\\long.mvpk");
    }

    const std::string resume =
        "resume with: mvupdate update --card \"[^\"]+\" --expect \"1:[0-9]+:0{24}\" --file "
        "\"C:\\\\long.mvpk\"\n";
    const std::string notices =
        "^mvupdate: interrupted; the cards being written are finished first, no other card is begun. Press Ctrl\\+C "
        "again to stop at once.\nmvupdate: stopped at once.\nMorvA7 \\(200\\) may be left in its bootloader; " +
        resume + "MorvA7 \\(300\\) may be left in its bootloader; " + resume + "$";
};

TEST_F(StopsWithOneFailed, TheSecondCtrlCNamesEveryCardLeftInItsBootloaderAndSumsUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = StoppedOutputFile();
    EXPECT_EXIT(
        {
            SendOutputToFile(path);
            Stop(false);
        },
        ::testing::ExitedWithCode(130), notices);
    std::string out = ReadFile(path);
    std::string summary = out.substr(out.find("\n\n") + 2);
    std::string command =
        " Resume with: mvupdate update --card \"[^\"]+\" --expect \"1:[0-9]+:0{24}\" --file "
        "\"C:\\\\long.mvpk\"\n";
    EXPECT_TRUE(std::regex_match(
        summary,
        std::regex("MorvA7 \\(200\\): Update Failed: the start request was refused by the card; the card may be in its "
                   "bootloader." +
                   command +
                   "MorvA7 \\(300\\): Stopped at once \\(Loading Firmware\\); the "
                   "card may be in its bootloader." +
                   command)))
        << out;
}

TEST_F(StopsWithOneFailed, TheSecondCtrlCWritesTheDocumentOfWhatIsKnown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = StoppedOutputFile();
    EXPECT_EXIT(
        {
            SendOutputToFile(path);
            Stop(true);
        },
        ::testing::ExitedWithCode(130), notices);
    std::string out = ReadFile(path);
    std::string error;
    std::optional<json_test::Value> document = json_test::ParseJson(out, &error);
    ASSERT_TRUE(document) << error << "\n" << out;
    const json_test::Value& cards = (*document)["cards"];
    ASSERT_EQ(cards.items.size(), 2u) << out;
    EXPECT_EQ(cards[0]["result"].text, "failed");
    EXPECT_EQ(cards[1]["result"].text, "stopped");
    EXPECT_GE(cards[1]["blocksSent"].number, 49);
    EXPECT_EQ(cards[1]["blocksTotal"].number, 200);
    EXPECT_EQ(
        cards[1]["status"].text.rfind("Stopped at once (Loading Firmware); the card may be in its bootloader.", 0), 0u);
    EXPECT_EQ((*document)["exitCode"].number, 130);
}

// A stop before any card is chosen still ends the document.
TEST_F(Stops, AStopWhileTheCardsAreFoundWritesADocumentWithNoCard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = StoppedOutputFile();
    EXPECT_EXIT(
        {
            SendOutputToFile(path);
            Plug(u"a", TestCard().Serial(200));
            emulator::AfterEachCall([&](const emulator::Call& call) {
                if (call.function == "CreateThread") emulator::SendConsoleEvent(platform::CTRL_BREAK_EVENT);
            });
            Run(u"update --json");
        },
        ::testing::ExitedWithCode(130), "^mvupdate: stopped at once; no card was begun.\n$");
    EXPECT_EQ(ReadFile(path),
              "{\n  \"cards\": [],\n  \"exitCode\": 130,\n  \"error\": \"interrupted before any card was begun\"\n}\n");
}

}  // namespace
