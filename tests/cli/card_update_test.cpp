// mvupdate updating emulated cards: which cards it touches, what each hears,
// and how one card's failure stays its own.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "platform/console.h"
#include "tests/cli/cli_fixture.h"

namespace {

using namespace cli_test;

using CardUpdates = CliFixture;

// Puts a backslash before each backslash and quote, so that a\b becomes a\\b. Windows device paths
// are full of backslashes; control characters are passed through as they are, so the text must
// hold none.
std::string JsonEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

TEST_F(CardUpdates, OnlyTheNamedCardsAreUpdatedBySerialOrPath) {
    emulator::DeviceId a = Plug(u"a", TestCard().Serial(200));
    emulator::DeviceId b = Plug(u"b", TestCard().Serial(300));
    emulator::DeviceId c = Plug(u"c", TestCard().Serial(400));
    // One card is named by its serial and one by its path, so both ways of choosing are tried in a
    // single run. The path is quoted to stay one argument.
    CliRun run = Run(u"update --card 200 --card \"" + emulator::CardPath(u"c") + u"\"");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // Versions are packed as one byte and two hex digits: 0x0121 is v1.2.1, and the v1.1.0 that a
    // test card starts with is 0x0110.
    EXPECT_EQ(emulator::CardState(a).identity.firmwareVersion, 0x0121);
    // A card that is to be updated from its application is first asked to switch, so an empty list
    // shows that this one was left alone.
    EXPECT_TRUE(emulator::CardState(b).switchRequests.empty());
    EXPECT_EQ(emulator::CardState(c).identity.firmwareVersion, 0x0121);
}

TEST_F(CardUpdates, ACardInItsBootloaderIsUpdatedWhateverVersionItReports) {
    // The version equals the built-in one, for which a card in its application would be left as it
    // is. In the bootloader it is written all the same.
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(200).Version(0x0121).InBootloader());
    CliRun run = Run(u"update");
    EXPECT_EQ(run.exitCode, 0u);
    // Only the first line is compared. It is the start of the update and not a switch to the
    // bootloader, since the card is already there.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "MorvA7 (200): Start Firmware Update");
    EXPECT_EQ(emulator::CardState(card).identity.mode, ModeByte(CardMode::Application));
    EXPECT_EQ(emulator::CardState(card).blocks.size(), 5u);
}

TEST_F(CardUpdates, ForceInstallsTheSameVersionAgain) {
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(200).Version(0x0121));
    // The run without --force comes first to show that this version alone causes no update;
    // otherwise the five blocks below could not be credited to the option.
    EXPECT_EQ(Run(u"update").exitCode, 0u);
    EXPECT_TRUE(emulator::CardState(card).switchRequests.empty());
    CliRun run = Run(u"update --force");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(emulator::CardState(card).blocks.size(), 5u);
}

TEST_F(CardUpdates, AFileForAnotherCardTypeIsRefusedWithNothingSent) {
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(200));
    // The image is for type 4 and the card is of type 1. Its version is newer than the card's, so
    // the type alone is the ground for refusing it.
    emulator::AddFile(u"C:\\images\\b9.mvpk", TestImage().Type(4).Version(0x0130).Blocks({16, 16}));
    CliRun run = Run(u"update --file C:\\images\\b9.mvpk");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out,
              "MorvA7 (200): Error Invalid Firmware for Card\n\n"
              "MorvA7 (200): Error Invalid Firmware for Card: the image is not for this card's type; nothing was "
              "sent\n");
    emulator::CardModel state = emulator::CardState(card);
    // The switch request, the start and the blocks are the steps of an update in their order. With
    // all three empty, the card was refused before it could leave its application.
    EXPECT_TRUE(state.switchRequests.empty());
    EXPECT_TRUE(state.startPayload.empty());
    EXPECT_TRUE(state.blocks.empty());
}

// An image for the card's type is refused by the engine when the card can
// no longer be opened after the list (another program holds it, or it went)
// or another type answers at its path: the file is not what was wrong.
TEST_F(CardUpdates, ARefusalThatIsNotTheFilesDoingDoesNotBlameTheFile) {
    emulator::AddFile(u"C:\\images\\a7.mvpk", TestImage().Version(0x0130).Blocks({16, 16}));
    const struct {
        const char* name;
        std::function<void(emulator::DeviceId)> after;  // once the list has asked the card
        // Stands between the fixed beginning of the summary line and "; nothing was sent". The
        // swapped-in card is given no serial of its own, so its name shows the 417 that TestCard
        // starts with.
        const char* reason;
    } cases[] = {
        {"cannot be opened again",
         [](emulator::DeviceId card) {
             // The fault is set on the card's opening only after the list has spoken to it, so the
             // card is listed as usable and fails when the update opens it again.
             emulator::ChangeCard(card, [](emulator::CardModel& model) { model.openFault = emulator::Fault{5}; });
         },
         "the card could not be opened: permission denied"},
        {"another type at its path", [](emulator::DeviceId card) { emulator::SwapCard(card, TestCard().Type(4)); },
         "another card (MorvB9 (417)) answered at its port"},
    };
    for (const auto& c : cases) {
        // Each case starts over, so the file and the card are set up again after this call.
        Restart();
        emulator::AddFile(u"C:\\images\\a7.mvpk", TestImage().Version(0x0130).Blocks({16, 16}));
        emulator::DeviceId card = Plug(u"a", TestCard().Serial(200));
        bool listed = false;
        // Changes the card right after its first control transfer. By then the list has its answer
        // and knows the card as MorvA7 (200), while the update that follows meets the changed
        // card. The flag keeps the change to one time; without it every later transfer would make
        // it again.
        emulator::AfterEachCall([&](const emulator::Call& call) {
            if (listed || call.function != "WinUsb_ControlTransfer") return;
            listed = true;
            c.after(card);
        });
        CliRun run = Run(u"update --file C:\\images\\a7.mvpk");
        EXPECT_EQ(run.exitCode, 1u) << c.name;
        EXPECT_EQ(run.out,
                  "MorvA7 (200): Error Invalid Firmware for Card\n\n"
                  "MorvA7 (200): Error Invalid Firmware for Card: " +
                      std::string(c.reason) + "; nothing was sent\n")
            << c.name;
        EXPECT_TRUE(emulator::CardState(card).startPayload.empty()) << c.name;
        // The hook holds references to listed, card and c, which end with this round of the loop,
        // so it is taken out first.
        emulator::AfterEachCall(nullptr);
    }
}

TEST_F(CardUpdates, AFileForTheCardIsInstalled) {
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(200));
    emulator::AddFile(u"C:\\images\\a7.mvpk", TestImage().Version(0x0130).Blocks({16, 16, 16}));
    CliRun run = Run(u"update --file C:\\images\\a7.mvpk");
    EXPECT_EQ(run.exitCode, 0u);
    // Version 0x0130 and three blocks both tell the file's image from the built-in one, which is
    // v1.2.1 and has five.
    EXPECT_EQ(emulator::CardState(card).identity.firmwareVersion, 0x0130);
    EXPECT_EQ(emulator::CardState(card).blocks.size(), 3u);
}

// Three cards at once, one refusing its third block: that one fails and says
// how to resume; the other two are updated all the same.
TEST_F(CardUpdates, OneCardsFailureLeavesTheOthersAlone) {
    emulator::DeviceId a = Plug(u"a", TestCard().Serial(200));
    emulator::DeviceId b = Plug(u"b", TestCard().Serial(300));
    emulator::DeviceId c = Plug(u"c", TestCard().Type(4).Serial(400).Version(0x0100));
    // With this fault two block writes pass and the third is refused, which gives "block 3 of 5"
    // in the summary and two blocks kept by the card. It does not strike again in the resumed run
    // below.
    emulator::ChangeCard(b, [](emulator::CardModel& model) {
        model.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 2, 1};
    });
    CliRun run = Run(u"update --all");
    EXPECT_EQ(run.exitCode, 1u);
    // The cards are updated at the same time, so the order of their stage lines is not fixed. The
    // comparison starts after the first empty line, where the summary lists the cards in a settled
    // order; the 2 skips both newlines.
    std::string summary = run.out.substr(run.out.find("\n\n") + 2);
    EXPECT_EQ(summary,
              "MorvA7 (200): Firmware Update Successful (v1.2.1)\n"
              "MorvA7 (300): Update Failed: block 3 of 5 was refused by the card; the card may be in its "
              "bootloader. Resume with: mvupdate update --card \"" +
                  Utf8(emulator::CardPath(u"b")) +
                  "\" --expect \"1:300:000000000000000000000000\"\n"
                  "MorvB9 (400): Firmware Update Successful (v1.1.0)\n");
    EXPECT_EQ(emulator::CardState(a).identity.firmwareVersion, 0x0121);
    // The failed card is left in its bootloader, which is why its summary line carries a command
    // for resuming and the other two do not.
    EXPECT_EQ(emulator::CardState(b).identity.mode, ModeByte(CardMode::Bootloader));
    EXPECT_EQ(emulator::CardState(b).blocks.size(), 2u);
    EXPECT_EQ(emulator::CardState(c).identity.firmwareVersion, 0x0110);
    EXPECT_EQ(emulator::ThreadsStarted(), 6u);  // three to ask what each card is, three to update them

    // The command it gave resumes the update from the bootloader.
    CliRun resumed = Run(u"update --card \"" + emulator::CardPath(u"b") + u"\"");
    EXPECT_EQ(resumed.exitCode, 0u) << resumed.err;
    EXPECT_EQ(emulator::CardState(b).identity.firmwareVersion, 0x0121);
}

TEST_F(CardUpdates, ACardThatNeverComesBackTimesOut) {
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(200));
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.neverReturns = true; });
    CliRun run = Run(u"update");
    EXPECT_EQ(run.exitCode, 1u);
    // The text searched for stops at the quote before the device path, so the test holds whatever
    // path the emulator gives the card.
    EXPECT_NE(run.out.find("MorvA7 (200): Timeout while Waiting for Card: the card did not come back within 5 s; "
                           "the card may be in its bootloader: unplug it and plug it in again, then resume with: "
                           "mvupdate update --card \""),
              std::string::npos)
        << run.out;
}

TEST_F(CardUpdates, JsonIsOneDocumentOnStandardOutput) {
    Plug(u"a", TestCard().Serial(200));
    // The path goes through the same two steps as in the output: first UTF-8, then the escaping of
    // JSON. Unescaped, it would not match.
    std::string path = JsonEscaped(Utf8(emulator::CardPath(u"a")));
    CliRun list = Run(u"list --json");
    EXPECT_EQ(list.exitCode, 0u);
    // The whole text is compared, so the order of the keys, the spacing and the final newline are
    // all part of what scripts may rely on.
    EXPECT_EQ(list.out,
              "{\n  \"cards\": [\n"
              "    {\"name\": \"MorvA7 (200)\", \"serial\": 200, \"cardType\": 1, \"mode\": "
              "\"Application\", \"hardwareRevision\": 3, \"firmware\": \"v1.1.0\", \"builtIn\": "
              "\"v1.2.1\", \"builtInIsNewer\": true, \"path\": \"" +
                  path +
                  "\", \"uniqueId\": \"000000000000000000000000\", \"longForm\": false, \"usable\": true}\n  ]\n}\n");
    CliRun update = Run(u"update --json");
    EXPECT_EQ(update.exitCode, 0u);
    // The stage lines that a plain update writes are absent here: one of them before or after the
    // braces would make the output unreadable as JSON.
    EXPECT_EQ(update.out,
              "{\n  \"cards\": [\n"
              "    {\"name\": \"MorvA7 (200)\", \"serial\": 200, \"cardType\": 1, \"firmwareBefore\": "
              "\"v1.1.0\", \"image\": \"v1.2.1\", \"result\": \"updated\", \"reason\": null, \"status\": \"Firmware "
              "Update Successful (v1.2.1)\", \"blocksSent\": 5, \"blocksTotal\": 5, \"path\": \"" +
                  path + "\"}\n  ],\n  \"exitCode\": 0\n}\n");
    EXPECT_EQ(update.err, "");
}

// On a console each card keeps one row, rewritten in place; the summary
// follows the rows.
TEST_F(CardUpdates, OnAConsoleEachCardKeepsOneRowWithABar) {
    emulator::SetConsoleAttached(true);
    Plug(u"a", TestCard().Serial(200));
    Plug(u"b", TestCard().Type(4).Serial(300).Version(0x0100));
    Plug(u"c", TestCard().Type(4).Serial(400));
    // The three cards differ in their outcome: the first goes from v1.1.0 to v1.2.1, the second
    // from v1.0.0 to v1.1.0, and the third already has the v1.1.0 built in for its type, so its
    // row has no bar.
    CliRun run = Run(u"update --all");
    EXPECT_EQ(run.exitCode, 0u);
    // The screen shows what each row was last rewritten to, while run.out keeps everything
    // written. The bar's earlier states are therefore looked for in run.out: at 1 of 5 blocks, 16
    // / 5 gives 3 marks of 16.
    EXPECT_EQ(emulator::ConsoleScreen(),
              (std::vector<std::string>{"MorvA7 (200)        Firmware Update Successful      [################] 5/5",
                                        "MorvB9 (300)        Firmware Update Successful      [################] 5/5",
                                        "MorvB9 (400)        Already up to date",
                                        "MorvA7 (200): Firmware Update Successful (v1.2.1)",
                                        "MorvB9 (300): Firmware Update Successful (v1.1.0)",
                                        "MorvB9 (400): Already up to date (v1.1.0); --force installs v1.1.0 again"}));
    // Along the way the bar grew block by block.
    EXPECT_NE(run.out.find("[###.............] 1/5"), std::string::npos);
}

// Sixty-four cards at once, a hub's worth, each on its own thread: every one
// is updated. Their rows would not fit the console's window of 25 rows (a
// terminal cannot reach a row above its top, a console's window would jump
// up and down), so each card's stages are plain lines, and every card ends
// in the summary.
TEST_F(CardUpdates, SixtyFourCardsAtOnceOnAConsoleTooShortForTheirRows) {
    emulator::SetConsoleAttached(true);
    constexpr int Count = 64;
    std::vector<emulator::DeviceId> cards;
    for (int i = 0; i < Count; ++i) {
        std::u16string name = u"hub";
        // Two letters give each card a name of its own: 0 is "hubaa", 26 is "hubba" and 63 is
        // "hubcl".
        name += static_cast<char16_t>(u'a' + i / 26);
        name += static_cast<char16_t>(u'a' + i % 26);
        cards.push_back(Plug(name, TestCard().Serial(static_cast<uint32_t>(1000 + i))));
    }
    CliRun run = Run(u"update --all");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    std::vector<std::string> screen = emulator::ConsoleScreen();
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(emulator::CardState(cards[i]).identity.firmwareVersion, 0x0121) << "card " << i;
        const std::string name = "MorvA7 (" + std::to_string(1000 + i) + ")";
        // The newline straight after the stage's name marks a plain line; a row is padded and goes
        // on with its bar. Each card is searched for by itself, because lines from different
        // threads may come in any order.
        EXPECT_NE(run.out.find(name + ": Loading Firmware\n"), std::string::npos) << name << " in plain lines";
        EXPECT_NE(std::find(screen.begin(), screen.end(), name + ": Firmware Update Successful (v1.2.1)"), screen.end())
            << name << " in the summary";
    }
    // A bar begins with "[#" once its first block is in, so one drawn row would be enough to fail
    // this.
    EXPECT_EQ(run.out.find("[#"), std::string::npos) << "no row with a bar was written";
}

// On a console the notice stays under the rows, the summary under it.
TEST_F(CardUpdates, OnAConsoleTheInterruptNoticeIsKeptBelowTheRows) {
    emulator::SetConsoleAttached(true);
    // The notice is more than 120 characters long. At this width it stays on one row and so is one
    // entry of the screen compared below.
    emulator::SetConsoleWidth(200);
    Plug(u"a", TestCard().Serial(200));
    bool sent = false;
    emulator::AfterEachCall([&](const emulator::Call& call) {
        // A block write is known by the second byte of the transfer, where a USB setup packet has
        // its request code; the size is checked before that byte is read. The flag allows a single
        // Ctrl+C, as a second would stop the program.
        if (!sent && call.function == "WinUsb_ControlTransfer" && call.bytes.size() > 1 &&
            call.bytes[1] == emulator::ModelWriteBlockRequest) {
            sent = true;
            emulator::SendConsoleEvent(platform::CTRL_C_EVENT);
        }
    });
    EXPECT_EQ(Run(u"update").exitCode, 0u);
    EXPECT_EQ(emulator::ConsoleScreen(),
              (std::vector<std::string>{
                  "MorvA7 (200)        Firmware Update Successful      [################] 5/5",
                  "mvupdate: interrupted; the cards being written are finished first, no other card is begun. "
                  "Press Ctrl+C again to stop at once.",
                  "MorvA7 (200): Firmware Update Successful (v1.2.1)"}));
}

// The first Ctrl+C lets the card being written finish and says so.
TEST_F(CardUpdates, TheFirstInterruptLetsTheCardBeingWrittenFinish) {
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(200));
    bool sent = false;
    emulator::AfterEachCall([&](const emulator::Call& call) {
        if (!sent && call.function == "WinUsb_ControlTransfer" && call.bytes.size() > 1 &&
            call.bytes[1] == emulator::ModelWriteBlockRequest) {
            sent = true;
            // True means that mvupdate took the event itself. It comes just after a block was
            // written, with more of the image still to go.
            EXPECT_TRUE(emulator::SendConsoleEvent(platform::CTRL_C_EVENT));
        }
    });
    CliRun run = Run(u"update");
    EXPECT_TRUE(sent);
    EXPECT_EQ(run.exitCode, 0u);
    // The notice goes to standard error, which keeps it out of whatever a script reads from
    // standard output.
    EXPECT_EQ(run.err,
              "mvupdate: interrupted; the cards being written are finished first, no other card is "
              "begun. Press Ctrl+C again to stop at once.\n");
    EXPECT_EQ(emulator::CardState(card).identity.firmwareVersion, 0x0121);
    // Once the update is over, Ctrl+C is the console's again.
    EXPECT_FALSE(emulator::SendConsoleEvent(platform::CTRL_C_EVENT));
}

// The second stops at once, naming the card left in its bootloader and the
// command that resumes it.
TEST_F(CardUpdates, TheSecondInterruptStopsAtOnceAndSaysHowToResume) {
    // The cards are updated on threads, and this style starts the test program afresh for the
    // death test instead of going on from a copy of the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // This is a regular expression, hence the escaped parentheses. It ends before the device path,
    // whose backslashes would be read as part of the pattern.
    std::string expected =
        "mvupdate: stopped at once.\nMorvA7 \\(200\\) may be left in its bootloader; resume "
        "with: mvupdate update --card \"";
    // The block runs in a child process, so the card is plugged in there and the parent's emulator
    // does not see it. The emulated streams are echoed because gtest matches the pattern against
    // the child's real standard error.
    EXPECT_EXIT(
        {
            emulator::EchoStandardStreams(true);
            Plug(u"a", TestCard().Serial(200));
            int blocks = 0;
            emulator::AfterEachCall([&](const emulator::Call& call) {
                // The count comes last in the condition, so only block writes raise it. The first
                // write brings the first Ctrl+C and its notice, and the second brings the one that
                // stops the program.
                if (call.function == "WinUsb_ControlTransfer" && call.bytes.size() > 1 &&
                    call.bytes[1] == emulator::ModelWriteBlockRequest && ++blocks <= 2) {
                    emulator::SendConsoleEvent(platform::CTRL_C_EVENT);
                }
            });
            Run(u"update");
        },
        ::testing::ExitedWithCode(130), expected);
}

}  // namespace
