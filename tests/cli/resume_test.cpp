// What mvupdate tells a person to do next, and what the command it gives
// does when pasted back: it resumes the card it names and no other, with
// every option that made the plan; and the words of each summary say what
// happened to the card.
#include <string>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "tests/cli/cli_fixture.h"

namespace {

using namespace cli_test;

class Resumes : public CliFixture {
  public:
    // The command a summary (or a notice) gives after "with: ", up to the
    // end of its line.
    static std::string CommandIn(const std::string& text) {
        size_t at = text.find("with: mvupdate ");
        if (at == std::string::npos) return "";
        at += 6;
        return text.substr(at, text.find('\n', at) - at);
    }
    // The command pasted back: the emulator splits it as Windows does.
    CliRun Paste(const std::string& command) {
        EXPECT_EQ(command.rfind("mvupdate ", 0), 0u) << command;
        return Run(std::u16string(command.begin() + 9, command.end()));
    }
};

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The output's last line, without its line break: the one card's summary.
std::string LastLine(const std::string& out) {
    size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
    size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// A card that fails after its restart is resumed by the command it was
// given, which names it by its path and its identity.
TEST_F(Resumes, TheCommandGivenResumesTheCardFromItsBootloader) {
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(417));
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        model.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 2, 1};
    });
    CliRun failed = Run(u"update");
    EXPECT_EQ(failed.exitCode, 1u);
    std::string command = CommandIn(failed.out);
    EXPECT_EQ(command, "mvupdate update --card \"" + Narrow(emulator::CardPath(u"a")) +
                           "\" --expect \"1:417:000000000000000000000000\"")
        << failed.out;
    CliRun resumed = Paste(command);
    EXPECT_EQ(resumed.exitCode, 0u) << resumed.err;
    EXPECT_EQ(resumed.out.substr(0, resumed.out.find('\n')), "MorvA7 (417): Start Firmware Update");
    EXPECT_EQ(emulator::CardState(card).identity.firmwareVersion, 0x0121);
}

// Another card took the path meanwhile: the command refuses it, and it is
// sent nothing. Of the same model and serial number, the unique ids tell
// the two apart in the message.
TEST_F(Resumes, TheCommandRefusesAnotherCardThatTookThePath) {
    const struct {
        TestCard newcomer;
        std::string found;
        std::string expected;
    } cases[] = {
        {TestCard().Type(4).Serial(999), "MorvB9 (999)", "MorvA7 (417)"},
        {[] {
             TestCard card = TestCard().Serial(417);
             card.uniqueId.fill(0x11);
             return card;
         }(),
         "MorvA7 (417) with the id 111111111111111111111111", "MorvA7 (417) with the id 000000000000000000000000"},
        {TestCard().AnswerLength(36).UniqueText('M'), "MorvA7 (0)", "MorvA7 (417)"},
    };
    for (const auto& c : cases) {
        Restart();
        emulator::DeviceId card = Plug(u"a", TestCard().Serial(417));
        emulator::ChangeCard(card, [](emulator::CardModel& model) {
            model.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 0, 1};
        });
        std::string command = CommandIn(Run(u"update").out);
        emulator::SwapCard(card, c.newcomer);
        CliRun refused = Paste(command);
        EXPECT_EQ(refused.exitCode, 3u) << c.found;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "mvupdate: the card at " + Narrow(emulator::CardPath(u"a")) + " is " + c.found +
                                   ", not " + c.expected + " that this command was written for; nothing was sent\n");
        emulator::CardModel state = emulator::CardState(card);
        EXPECT_TRUE(state.switchRequests.empty()) << c.found;
        EXPECT_TRUE(state.startPayload.empty()) << c.found;
        EXPECT_TRUE(state.blocks.empty()) << c.found;
    }
}

// --force made the plan for a card already on the image's version: a retry
// without it would leave the card as it is.
TEST_F(Resumes, TheCommandCarriesTheOptionsThatMadeThePlan) {
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(417).Version(0x0121));
    emulator::AddFile(u"C:\\images\\a7 & co.mvpk", TestImage().Version(0x0121).Blocks({16, 16}));
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        model.requestFaults[emulator::ModelSwitchModeRequest] = emulator::Fault{31, 0, 1};
    });
    CliRun failed = Run(u"update --force --file \"C:\\images\\a7 & co.mvpk\"");
    EXPECT_EQ(failed.exitCode, 1u);
    std::string command = CommandIn(failed.out);
    EXPECT_EQ(command, "mvupdate update --card \"" + Narrow(emulator::CardPath(u"a")) +
                           "\" --expect \"1:417:000000000000000000000000\" --file \"C:\\images\\a7 & co.mvpk\" --force")
        << failed.out;
    CliRun retried = Paste(command);
    EXPECT_EQ(retried.exitCode, 0u) << retried.out;
    EXPECT_EQ(emulator::CardState(card).blocks.size(), 2u);
}

// A value cmd or PowerShell would change is not put into a command line.
TEST_F(Resumes, AFileNameAShellWouldExpandIsGivenAsArgumentsOneALine) {
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(417));
    emulator::AddFile(u"C:\\fw%PATH%$x.mvpk", TestImage().Version(0x0130).Blocks({16, 16, 16}));
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        model.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 1, 1};
    });
    CliRun failed = Run(u"update --file C:\\fw%PATH%$x.mvpk");
    EXPECT_EQ(failed.exitCode, 1u);
    EXPECT_EQ(failed.out.substr(failed.out.find("\n\n") + 2),
              "MorvA7 (417): Update Failed: block 2 of 3 was refused by the card; the card may be in its bootloader. "
              "Resume with: mvupdate with these "
              "arguments, one a line (on one line, cmd or PowerShell would change some of them):\n"
              "    update\n    --card\n    " +
                  Narrow(emulator::CardPath(u"a")) +
                  "\n    --expect\n    1:417:000000000000000000000000\n    --file\n    C:\\fw%PATH%$x.mvpk\n");
}

TEST_F(Resumes, ExpectIsCheckedBeforeAnyCardIsLookedAt) {
    const std::string tryHelp = "Try 'mvupdate --help' for more information.\n";
    const struct {
        std::u16string arguments;
        std::string err;
    } cases[] = {
        {u"update --card 417 --expect 1:417",
         "mvupdate: --expect takes a card's identity as TYPE:SERIAL:ID, not '1:417'\n"},
        {u"update --card 417 --expect", "mvupdate: --expect needs the card's identity (TYPE:SERIAL:ID)\n"},
        {u"update --expect 1:417:000000000000000000000000", "mvupdate: --expect needs exactly one --card\n"},
        {u"update --all --expect 1:417:000000000000000000000000", "mvupdate: --expect needs exactly one --card\n"},
        {u"update --card 417 --card 418 --expect 1:417:000000000000000000000000",
         "mvupdate: --expect needs exactly one --card\n"},
        {u"update --card 417 --expect 1:417:000000000000000000000000 --expect 1:417:000000000000000000000000",
         "mvupdate: --expect is given twice '1:417:000000000000000000000000'\n"},
        {u"list --expect 1:417:000000000000000000000000", "mvupdate: unknown option for list '--expect'\n"},
    };
    emulator::DeviceId card = Plug(u"a", TestCard().Serial(417));
    for (const auto& c : cases) {
        CliRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, 2u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err + tryHelp);
    }
    EXPECT_EQ(CallsTo("SetupDiGetClassDevsW"), 0u);
    EXPECT_TRUE(emulator::CardState(card).switchRequests.empty());
}

// Each summary in words that say what happened to the card.
TEST_F(Resumes, EachSummarySaysWhatHappened) {
    struct Case {
        const char* name;
        TestCard card;
        std::u16string arguments;
        uint32_t exitCode;
        std::string summary;
        bool sent;  // the card heard more than who-are-you
    };
    const Case cases[] = {
        {"kept its firmware", TestCard(), u"update", 1,
         "MorvA7 (417): Update Failed: the card came back running v1.1.0, not v1.2.1; it kept its firmware. Try "
         "again with: mvupdate update --card \"PATH\" --expect \"1:417:000000000000000000000000\"",
         true},
        {"the same version: up to date", TestCard().Version(0x0121), u"update", 0,
         "MorvA7 (417): Already up to date (v1.2.1); --force installs v1.2.1 again", false},
        {"newer than the built-in image", TestCard().Version(0x0130), u"update", 0,
         "MorvA7 (417): Left alone: it runs v1.3.0, newer than the built-in v1.2.1; --force installs v1.2.1 in its "
         "place",
         false},
        {"newer than the file", TestCard().Version(0x0121), u"update --file C:\\old.mvpk", 0,
         "MorvA7 (417): Left alone: it runs v1.2.1, newer than the file's v1.1.0; --force installs v1.1.0 in its "
         "place",
         false},
        {"no built-in image", TestCard().Type(2), u"update", 1,
         "Morvane T2 / T4 / T6 (417): No built-in firmware for this card; give an image with --file IMAGE.mvpk", false},
    };
    for (const Case& c : cases) {
        Restart();
        emulator::DeviceId card = Plug(u"a", c.card);
        if (std::string(c.name) == "kept its firmware") {
            emulator::ChangeCard(card, [](emulator::CardModel& model) { model.keepsOldFirmware = true; });
        }
        emulator::AddFile(u"C:\\old.mvpk", TestImage().Version(0x0110).Blocks({16}));
        CliRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        std::string expected = c.summary;
        size_t path = expected.find("PATH");
        if (path != std::string::npos) expected.replace(path, 4, Narrow(emulator::CardPath(u"a")));
        EXPECT_EQ(LastLine(run.out), expected) << c.name;
        EXPECT_EQ(!emulator::CardState(card).switchRequests.empty(), c.sent) << c.name;
    }
}

}  // namespace
