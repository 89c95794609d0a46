// The card server's bench: the line protocol the test-double DLLs speak, the
// device files that stand in for plugged-in cards, and the driver's commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "tests/e2e/card_server/bench.h"
#include "tests/e2e/card_server/words.h"

namespace {

namespace fs = std::filesystem;
using card_server::CardBench;

// What InterfaceName builds for a card named card1 that is given no vid or pid, so tests that plug
// in such a card can look for this one file name.
const std::string CardFile = "usb#vid_0483&pid_a2a1#card1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
// Setup packets are eight bytes in hex: request type, request, then value, index and length, each
// low byte first. Here c0 has the top bit set, so data comes from the card, and 2400 is a length
// of 0x0024, the 36 bytes the tests ask for.
const std::string Identity = "c001010000002400";
// The two switches differ only in the value field: 2 sends the card to its bootloader, 1 to its
// application. Neither carries data, so both go out with "-" in the data place.
const std::string SwitchToBootloader = "4005020000000000";
const std::string SwitchToApplication = "4005010000000000";

// Gives each test a bench over a fresh folder, with a clock that moves only when the test moves
// it. Restarts therefore take no real time and happen at exact milliseconds.
class CardBenchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/mv-bench-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The clock reads the fixture's own `now`, so a change there reaches the bench at once.
        // The latencies are only looked up through LatencyOf; Handle does not wait for them.
        bench = std::make_unique<CardBench>(
            card_server::DeviceFolder(folder), log, [this] { return now; },
            card_server::Latencies{{"identity", 60}, {"block", 150}, {"init", 0}});
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Do(const std::string& line) { return bench->Handle(line); }
    // The path a program under Wine is given for the card's file.
    std::string WindowsPath() {
        // Wine's drive Z: is the root of the Unix file system, so the path is the Unix one behind
        // a drive letter, with its slashes turned round.
        std::string path = "Z:" + folder + "/" + CardFile;
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        return path;
    }
    // Moving the clock alone changes no file. The Sync is what lets a card whose restart has ended
    // put its file back, without sending a request.
    void After(int64_t ms) {
        now += ms;
        bench->Sync();
    }
    // The device file's contents, or "absent".
    std::string FileOf(const std::string& name) {
        // Only the first line is read, so the newline the bench writes after the generation does
        // not show up in the comparisons.
        std::ifstream in(folder + "/" + name);
        if (!in) return "absent";
        std::string text;
        std::getline(in, text);
        return text;
    }

    std::string folder;
    std::ostringstream log;
    int64_t now = 0;
    // Declared after the log and the clock's value because members are destroyed in reverse order:
    // the bench refers to both and has to go first.
    std::unique_ptr<CardBench> bench;
};

TEST_F(CardBenchTest, ARestartTakesTheCardAwayAndBringsItBackWithTheImageItReceived) {
    ASSERT_EQ(Do("card card1 type=1 version=1.1.0 serial=1001 revision=3"), "ok");
    EXPECT_EQ(FileOf(CardFile), "card1 0");
    EXPECT_EQ(Do("enum"), "ok 1\n" + WindowsPath());

    ASSERT_EQ(Do("init card1 0"), "ok 1");
    // Asked for 36 bytes, the card sends its 28-byte form. 1001 at bytes 4 and 5 is version 0x0110
    // low byte first, 03 at byte 7 is the revision, and e9030000 at byte 12 is 0x3e9, serial 1001.
    EXPECT_EQ(Do("control 1 " + Identity + " - 36"), "ok 28 010100001001000300000000e9030000000000000000000000000000");
    EXPECT_EQ(Do("control 1 " + SwitchToBootloader + " - 0"), "ok 0 -");
    EXPECT_EQ(FileOf(CardFile), "absent") << "gone as soon as it took the switch";
    EXPECT_EQ(Do("enum"), "ok 0");
    // 1167 is Win32's ERROR_DEVICE_NOT_CONNECTED. The session itself still exists, otherwise the
    // answer would be error 6; it is the card behind it that has gone.
    EXPECT_EQ(Do("control 1 " + Identity + " - 36"), "fail 1167 0 -");
    EXPECT_EQ(Do("free 1"), "ok") << "releasing a stale handle works";

    After(1000);
    EXPECT_EQ(FileOf(CardFile), "card1 1") << "back under a new generation";
    EXPECT_EQ(Do("init card1 0"), "fail 1167") << "a file opened before the restart is stale";
    ASSERT_EQ(Do("init card1 1"), "ok 2");
    EXPECT_EQ(Do("policy 2 0 3 e8030000"), "ok");
    // 1000 in the setup's length field is 0x0010, the 16 bytes of data. Bytes 2 and 3 of that
    // data, 2101, are version 0x0121 low byte first, which the card reports once it has restarted.
    EXPECT_EQ(Do("control 2 4065000000001000 01002101aabbccddeeff001122334455 0"), "ok 16 -");
    // Four leading bytes and sixteen of 0xaa make 20, the 0x0014 in the setup packet's length
    // field.
    std::string block = "00240008" + std::string(2 * 16, 'a');
    EXPECT_EQ(Do("control 2 4066000000001400 " + block + " 0"), "ok 20 -");
    EXPECT_EQ(Do("control 2 " + SwitchToApplication + " - 0"), "ok 0 -");
    EXPECT_EQ(Do("free 2"), "ok");
    EXPECT_EQ(Do("free 2"), "fail 6");

    // The switch was taken at 1000 ms and a restart lasts 1000 ms, so the card is still away at
    // 1999 and back at 2000.
    After(999);
    EXPECT_EQ(FileOf(CardFile), "absent");
    After(1);
    // The refused init above used up no session number, so this one is 3.
    ASSERT_EQ(Do("init card1 2"), "ok 3");
    EXPECT_EQ(Do("control 3 " + Identity + " - 36").substr(0, 16), "ok 28 0101000021") << "runs version 1.2.1 now";
    // Sessions 1 and 2 were freed, which leaves session 3 as the one counted. No file event was
    // reported to the bench, hence files-open=0.
    EXPECT_EQ(Do("state card1"),
              "ok present=1 mode=1 version=0x0121 restarts=2 start=01002101aabbccddeeff001122334455 blocks=1 "
              "sessions=1 files-open=0");

    std::string logged = log.str();
    // The leading space stands after the clock value that begins each log line, so the test does
    // not depend on the time.
    EXPECT_NE(logged.find(" card1 control start session=2 setup=4065000000001000 "
                          "data=01002101aabbccddeeff001122334455 -> ok 16\n"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(" card1 gone\n"), std::string::npos);
}

// returns-as-* starts from the card's own identity once every setting is in,
// though "returns-as-serial" sorts before "serial".
TEST_F(CardBenchTest, ACardCanComeBackAsAnotherOrKeepItsOldFirmware) {
    ASSERT_EQ(Do("card card1 type=1 version=1.1.0 serial=1001 returns-as-serial=999 restart=0"), "ok");
    ASSERT_EQ(Do("init card1 0"), "ok 1");
    EXPECT_EQ(Do("control 1 " + SwitchToBootloader + " - 0"), "ok 0 -");
    // With restart=0 no time has to pass; this only gives the bench a chance to sync its files.
    After(0);
    ASSERT_EQ(Do("init card1 1"), "ok 2");
    // The first 38 characters are "ok 28 " and 16 bytes, up to the end of the serial number: 999
    // is 0x3e7, sent as e7030000. The leading 02 is the bootloader mode.
    EXPECT_EQ(Do("control 2 " + Identity + " - 36").substr(0, 38), "ok 28 020100001001000000000000e7030000")
        << "serial 999, in its bootloader, type and version its own";

    // A word without "=" has to count as 1 here, since this setting takes only 0 or 1 and the card
    // below behaves as if it were on.
    ASSERT_EQ(Do("card card2 type=4 version=1.1.0 serial=2 keeps-old-firmware restart=0"), "ok");
    ASSERT_EQ(Do("init card2 0"), "ok 3");
    EXPECT_EQ(Do("control 3 " + SwitchToBootloader + " - 0"), "ok 0 -");
    After(0);
    ASSERT_EQ(Do("init card2 1"), "ok 4");
    EXPECT_EQ(Do("control 4 4065000000001000 04002101aabbccddeeff001122334455 0"), "ok 16 -");
    EXPECT_EQ(Do("control 4 4066000000001400 00240008" + std::string(2 * 16, 'a') + " 0"), "ok 20 -");
    EXPECT_EQ(Do("control 4 " + SwitchToApplication + " - 0"), "ok 0 -");
    After(0);
    // The start data announced 0x0121, yet the card still reports the 0x0110 it was created with.
    EXPECT_EQ(Do("state card2").substr(0, 34), "ok present=1 mode=1 version=0x0110");
}

TEST_F(CardBenchTest, UnpluggedCardsAndOtherDevices) {
    ASSERT_EQ(Do("device other vid=0x1234 pid=0x5678"), "ok");
    ASSERT_EQ(Do("card card1"), "ok");
    EXPECT_EQ(Do("init other 0"), "fail 50") << "no WinUSB driver for a device that is no card";
    ASSERT_EQ(Do("init card1 0"), "ok 1");

    ASSERT_EQ(Do("unplug card1"), "ok");
    EXPECT_EQ(FileOf(CardFile), "absent");
    EXPECT_EQ(Do("control 1 " + Identity + " - 36"), "fail 1167 0 -");
    ASSERT_EQ(Do("plug card1"), "ok");
    EXPECT_EQ(FileOf(CardFile), "card1 1");
    EXPECT_EQ(Do("enum").substr(0, 5), "ok 2\n") << "in the order they were first plugged in";
    // The other device was added first and stays first, although card1 has left and come back
    // since: unplugging keeps a device's place in the list.
    EXPECT_LT(Do("enum").find("#other#"), Do("enum").find("#card1#"));
    EXPECT_NE(Do("enum").find("\\usb#vid_1234&pid_5678#other#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"),
              std::string::npos)
        << "a device's own ids, in lower-case hex";
}

TEST_F(CardBenchTest, FaultsAndAnswerLengths) {
    // mode=2 starts the card in its bootloader, so blocks can be sent without a switch and a
    // restart first.
    ASSERT_EQ(Do("card card1 mode=2 length=30"), "ok");
    // skip=1 lets the first block through, times=1 fails the second with error 31, and the third
    // finds the fault used up.
    ASSERT_EQ(Do("fault card1 block skip=1 times=1 error=31"), "ok");
    ASSERT_EQ(Do("init card1 0"), "ok 1");
    EXPECT_EQ(Do("control 1 " + Identity + " - 36").substr(0, 6), "ok 30 ");
    ASSERT_EQ(Do("control 1 4065000000001000 " + std::string(32, '0') + " 0"), "ok 16 -");
    std::string block = "control 1 4066000000001400 " + std::string(40, '1') + " 0";
    EXPECT_EQ(Do(block), "ok 20 -");
    EXPECT_EQ(Do(block), "fail 31 0 -");
    EXPECT_EQ(Do(block), "ok 20 -");

    ASSERT_EQ(Do("fault card1 init times=1 error=5 act-anyway"), "ok");
    // act-anyway makes the card carry out the request and still report the error, so the reply
    // holds both error 5 and the new session's number, 2.
    EXPECT_EQ(Do("init card1 0"), "fail 5 2") << "refused, with a handle all the same";
    EXPECT_EQ(Do("init card1 0"), "ok 3");
}

// The 36-byte form carries no serial number; its unique text, at bytes 12 to
// 35, is what tells two such cards apart.
TEST_F(CardBenchTest, ALongFormCardSendsItsUniqueText) {
    const std::string text = "MORVANE-LONG-FORM-CARD-2";
    ASSERT_EQ(Do("card card1 length=36 unique-text=" + text), "ok");
    ASSERT_EQ(Do("init card1 0"), "ok 1");
    std::string answer = Do("control 1 " + Identity + " - 36");
    EXPECT_EQ(answer.substr(0, 6), "ok 36 ");
    // Skips "ok 36 " and 24 hex digits, which are the 12 bytes before the text; the remaining 24
    // bytes must be the text exactly.
    EXPECT_EQ(answer.substr(6 + 24), card_server::Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST_F(CardBenchTest, CommandsRefuseWhatTheyCannotDo) {
    ASSERT_EQ(Do("card card1"), "ok");
    const std::string refused[] = {
        "card card1",                      // a name in use
        "card bad/name",                   // not a plain name
        "card card2 colour=blue",          // no such setting
        "card card2 version=1.16.0",       // minor beyond 15
        "card card2 type=256",             // not a byte
        "card card2 type=1 type=2",        // twice
        "card card2 unique-text=MORVANE",  // not all 24 characters
        "device other vid=0x1234 type=1",  // a device that is no card has no card settings
        "set nothing type=1",
        "fault card1 bogus",
        "fault card1 block error=x",
        "plug nothing",
        "latency warp=5",
        "state nothing",
        "control 99 " + Identity + " - 36",
        "frobnicate",
    };
    // Only the first word of each reply is checked, as some refusals carry a Win32 number and
    // others a sentence.
    for (const std::string& line : refused) {
        EXPECT_EQ(Do(line).substr(0, 5), "fail ") << line;
    }
    EXPECT_EQ(Do("enum"), "ok 1\n" + WindowsPath()) << "nothing added by the refused commands";
}

// A card played back from a file that is no trace's is refused at once: a
// FIFO with no writer (it would wait for ever), a folder, a device that never
// ends, a file larger than any trace.
TEST_F(CardBenchTest, ATraceFileThatIsNoTraceIsRefusedAtOnce) {
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = folder + "/huge.jsonl";
    std::ofstream(huge).close();
    // One byte over the limit, so the size alone has to cause the refusal.
    fs::resize_file(huge, emulator::MaxTraceBytes + 1);  // sparse: costs no disk
    // The literal is wrapped in std::string because every element of the braced list must have the
    // same type for the loop to deduce it. The name card1 can be tried each time since a refused
    // card is not added.
    for (const std::string& file : {fifo, folder, std::string("/dev/zero"), huge, folder + "/none"}) {
        std::string answer = Do("card card1 trace=" + file);
        EXPECT_EQ(answer.substr(0, 5), "fail ") << file;
        EXPECT_NE(answer.find(file), std::string::npos) << answer;
    }
    EXPECT_EQ(Do("enum"), "ok 0");
}

TEST_F(CardBenchTest, PathsLongerThanAProgramsBufferAreRefused) {
    std::string deep = folder + "/" + std::string(170, 'd');
    fs::create_directory(deep);
    std::ostringstream otherLog;
    // The fixture's folder has 20 characters, so this one has 191. "Z:", the folder and a
    // separator take 194 units and the interface name 61 plus the card's name: 256 units for "c",
    // 266 for "card1234567".
    CardBench longBench(card_server::DeviceFolder(deep), otherLog, [] { return 0; }, {});
    EXPECT_EQ(longBench.Handle("card c").substr(0, 5), "ok");
    EXPECT_EQ(longBench.Handle("card card1234567").substr(0, 5), "fail ") << "260 units with its terminator";
}

TEST_F(CardBenchTest, EachRequestKindTakesItsOwnTime) {
    EXPECT_EQ(bench->LatencyOf("control 1 " + Identity + " - 36"), 60);
    // The second setup byte, 66, decides the kind. The data word does not fit the length in the
    // packet, but LatencyOf does not look at it.
    EXPECT_EQ(bench->LatencyOf("control 1 4066000000001400 00 0"), 150);
    EXPECT_EQ(bench->LatencyOf("init card1 0"), 0);
    EXPECT_EQ(bench->LatencyOf("card card1"), 0);
}

TEST(CardServerWords, Conversions) {
    EXPECT_EQ(card_server::ParseVersion("1.2.1"), 0x0121);
    EXPECT_EQ(card_server::ParseVersion("0x01AF"), 0x01AF);
    // The largest version the dotted form can hold: eight bits of major, four of minor and four of
    // patch. So 1.2.1 packs to 0x0121, and 256.0.0 is refused.
    EXPECT_EQ(card_server::ParseVersion("255.15.15"), 0xFFFF);
    EXPECT_FALSE(card_server::ParseVersion("1.2"));
    EXPECT_FALSE(card_server::ParseVersion("256.0.0"));
    EXPECT_EQ(card_server::ParseNumber("0xFFFF", 0xFFFF), 0xFFFFu);
    EXPECT_FALSE(card_server::ParseNumber("65536", 0xFFFF));
    EXPECT_FALSE(card_server::ParseNumber("0x", 0xFFFF));
    EXPECT_EQ(card_server::Hex(*card_server::ParseHex("00Ff")), "00ff");
    // "-" stands for no bytes in both directions. An empty string would vanish between the spaces
    // of a request line.
    EXPECT_EQ(card_server::Hex(*card_server::ParseHex("-")), "-");
    EXPECT_FALSE(card_server::ParseHex("abc"));
    EXPECT_FALSE(card_server::ParseHex("zz"));
}

}  // namespace
