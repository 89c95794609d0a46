// mvupdate itself, the program the package installs, run as a user runs it
// (its own process, output redirected) over real libusb, against cards that
// umockdev emulates in this process: what it prints, its exit status, and
// what the cards received.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "emulator/cards/card_wire.h"
#include "tests/linux/run_program.h"
#include "tests/linux/usb_testbed.h"
#include "tests/support/json_document.h"
#include "tests/support/test_card.h"

namespace {

using linux_test::ProgramRun;
using linux_test::RunProgram;
using linux_test::UsbTestbed;

constexpr const char* CardPath = "usb:1-2:vid_0483&pid_a2a1";
constexpr const char* CardToken = "1:1001:000000000000000000000000";  // TestCard's unique id is all zeros

ProgramRun Mvupdate(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), MVUPDATE_PATH);
    return RunProgram(arguments);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether `text` is one JSON document, as Python's own parser reads it.
bool IsJson(const std::string& text) {
    char name[] = "/tmp/mv-json-XXXXXX";
    int file = mkstemp(name);
    if (file < 0) return false;
    bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    ProgramRun check = RunProgram({"/usr/bin/python3", "-c", "import json, sys; json.load(open(sys.argv[1]))", name});
    std::remove(name);
    return written && check.exitCode == 0;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The rule's one line, as packaging/linux installs it.
std::string ShippedRule() {
    std::ifstream file(UDEV_RULE_PATH);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] != '#') return line;
    }
    return "(no rule in " UDEV_RULE_PATH ")";
}

// The cards here are MorvA7s (TestCard's type 1): the built-in image for them is v1.2.1.
constexpr uint16_t Old = 0x0110;  // older than the built-in image for type 1

TEST(Mvupdate, ListsTwoCardsAndNoOtherDevice) {
    UsbTestbed bed;
    bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.AddDevice("1-3", 0x05E3, 0x0608);
    bed.AddCard("1-3.1", TestCard().Serial(1002).Version(Old).InBootloader());

    ProgramRun list = Mvupdate({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.error;
    EXPECT_EQ(Lines(list.output), 2u) << list.output;
    EXPECT_TRUE(Has(list.output, "MorvA7 (1001)")) << list.output;
    EXPECT_TRUE(Has(list.output, "MorvA7 (1002)")) << list.output;
    EXPECT_EQ(list.error, "");

    ProgramRun json = Mvupdate({"list", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_TRUE(Has(json.output, "\"path\": \"usb:1-2:vid_0483&pid_a2a1\"")) << json.output;
    EXPECT_TRUE(Has(json.output, "\"path\": \"usb:1-3.1:vid_0483&pid_a2a1\"")) << json.output;
    EXPECT_TRUE(bed.Requests(2).empty()) << "the hub is never opened";
}

TEST(Mvupdate, UpdatesTheOnlyCardFromItsApplication) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));

    ProgramRun run = Mvupdate({"update"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.error;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1001): Switching Card to Bootloader\n")) << run.output;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1001): Loading Firmware\n")) << run.output;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1001): Firmware Update Successful (v1.2.1)")) << run.output;
    emulator::CardModel state = bed.CardState(card);
    EXPECT_EQ(state.identity.mode, 1);
    EXPECT_EQ(state.identity.firmwareVersion, 0x0121);
    EXPECT_EQ(state.switchRequests, (std::vector<uint8_t>{2, 1}));
}

TEST(Mvupdate, UpdatesACardInItsBootloaderNamedByItsPath) {
    UsbTestbed bed;
    size_t other = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.AddDevice("1-3", 0x05E3, 0x0608);
    size_t card = bed.AddCard("1-3.1", TestCard().Serial(1002).Version(Old).InBootloader());

    ProgramRun run = Mvupdate({"update", "--card", "usb:1-3.1:vid_0483&pid_a2a1"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.error;
    EXPECT_FALSE(Has(run.output, "Switching Card to Bootloader")) << run.output;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1002): Firmware Update Successful (v1.2.1)")) << run.output;
    EXPECT_EQ(bed.CardState(card).switchRequests, (std::vector<uint8_t>{1}));
    EXPECT_TRUE(bed.CardState(other).switchRequests.empty()) << "the other card is left alone";
}

TEST(Mvupdate, ACardThatNeverComesBackTimesOut) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.ChangeCard(card, [](emulator::CardModel& model) { model.neverReturns = true; });

    ProgramRun run = Mvupdate({"update"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1001): Timeout while Waiting for Card")) << run.output;
}

TEST(Mvupdate, ACardThatKeepsItsOldFirmwareFails) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.ChangeCard(card, [](emulator::CardModel& model) { model.keepsOldFirmware = true; });

    ProgramRun run = Mvupdate({"update"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1001): Update Failed")) << run.output;
    EXPECT_FALSE(Has(run.output, "Successful")) << run.output;
}

TEST(Mvupdate, AllCardsAtOnceWithOneRefusingABlock) {
    UsbTestbed bed;
    size_t first = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    size_t refusing = bed.AddCard("1-3", TestCard().Serial(1002).Version(Old));
    size_t third = bed.AddCard("1-4", TestCard().Serial(1003).Version(Old).InBootloader());
    bed.ChangeCard(refusing, [](emulator::CardModel& model) { model.requestFaults[0x66] = emulator::Fault{31, 1, 1}; });

    ProgramRun run = Mvupdate({"update", "--all"});
    EXPECT_EQ(run.exitCode, 1) << run.output << run.error;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1001): Firmware Update Successful (v1.2.1)")) << run.output;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1002): Update Failed")) << run.output;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1003): Firmware Update Successful (v1.2.1)")) << run.output;
    EXPECT_EQ(bed.CardState(first).identity.firmwareVersion, 0x0121);
    EXPECT_EQ(bed.CardState(refusing).identity.firmwareVersion, Old);
    EXPECT_EQ(bed.CardState(third).identity.firmwareVersion, 0x0121);
}

// The summary line of the one card, its last line.
std::string SummaryLine(const std::string& output) {
    size_t end = output.size() > 0 && output.back() == '\n' ? output.size() - 1 : output.size();
    size_t begin = output.rfind('\n', end == 0 ? 0 : end - 1);
    return output.substr(begin == std::string::npos ? 0 : begin + 1,
                         end - (begin == std::string::npos ? 0 : begin + 1));
}

// What the port said over real libusb reaches the summary as the reason, each
// with the next step that fits it and the resume command last.
TEST(Mvupdate, EachFailureOverLibusbSaysWhy) {
    const std::string resume = std::string("mvupdate update --card '") + CardPath + "' --expect '" + CardToken + "'";
    const struct {
        const char* name;
        emulator::Fault blockFault;
        std::string summary;
    } cases[] = {
        {"a stalled block", emulator::Fault{31, 2, 1},
         "MorvA7 (1001): Update Failed: block 3 of 5 was refused by the card; the card may be in its bootloader. "
         "Resume with: " +
             resume},
        // ENODEV from the node, as a card pulled out mid-write gives it.
        {"a card gone mid-write", emulator::Fault{1167, 1, 1},
         "MorvA7 (1001): Update Failed: the card was unplugged while block 2 of 5 was sent; the card may be in its "
         "bootloader: unplug it and plug it in again, then resume with: " +
             resume},
    };
    for (const auto& c : cases) {
        UsbTestbed bed;
        size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
        bed.ChangeCard(card, [&](emulator::CardModel& model) { model.requestFaults[0x66] = c.blockFault; });
        ProgramRun run = Mvupdate({"update"});
        EXPECT_EQ(run.exitCode, 1) << c.name << run.error;
        EXPECT_EQ(SummaryLine(run.output), c.summary) << c.name;
    }
}

// The card that comes back from its restart gets a node of its own, and
// without the udev rule that node is root's: the wait sees a card it may not
// open, and says so, with the rule to check.
TEST(Mvupdate, PermissionLostAcrossTheRestartIsToldWithTheUdevRule) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 500; });
    std::atomic<bool> done{false};
    std::thread denier([&] {
        // The card is away while it restarts: its next node is made denied.
        while (!done && bed.Address(card) != 0) usleep(1000);
        if (!done) bed.DenyAccess(card);
    });
    ProgramRun run = Mvupdate({"update", "--json"});
    done = true;
    denier.join();
    EXPECT_EQ(run.exitCode, 1) << run.error;
    EXPECT_TRUE(IsJson(run.output)) << run.output;
    EXPECT_TRUE(Has(run.output,
                    "\"result\": \"timedOut\", \"reason\": {\"stage\": \"switchToBootloader\", "
                    "\"cause\": \"couldNotReopen\", \"request\": \"identity\", \"block\": null, "
                    "\"blocks\": null, \"error\": \"accessDenied\", \"seen\": null, \"expected\": "
                    "\"v1.2.1\", \"text\": \"the card came back but could not be opened: permission "
                    "denied\"}"))
        << run.output;
    EXPECT_TRUE(Has(run.output,
                    "\"status\": \"Timeout while Waiting for Card: the card came back but could not be "
                    "opened: permission denied; permission to open the card was lost when it restarted: "
                    "check the udev rule (see mvupdate(1)), then resume with: mvupdate update --card "))
        << run.output;
    EXPECT_EQ(bed.CardState(card).switchRequests, (std::vector<uint8_t>{2}));
}

// Cards updated at once through the program's one libusb context, past the
// four or so of the other tests: 32, each behind a hub of four, every one
// restarting twice while the others talk to theirs. umockdev's preload
// library keeps at most 50 emulated device files open in a process, so this
// stays below that.
TEST(Mvupdate, ThirtyTwoCardsAtOnce) {
    UsbTestbed bed;
    constexpr int Count = 32;
    std::vector<size_t> cards;
    for (int hub = 0; hub < Count / 4; ++hub) bed.AddDevice("1-" + std::to_string(hub + 1), 0x05E3, 0x0608);
    for (int i = 0; i < Count; ++i) {
        cards.push_back(bed.AddCard("1-" + std::to_string(i / 4 + 1) + "." + std::to_string(i % 4 + 1),
                                    TestCard().Serial(static_cast<uint32_t>(1000 + i)).Version(Old)));
    }
    ProgramRun run = Mvupdate({"update", "--all"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.error;
    for (int i = 0; i < Count; ++i) {
        EXPECT_TRUE(Has(run.output, "MorvA7 (" + std::to_string(1000 + i) + "): Firmware Update Successful (v1.2.1)"))
            << run.output;
        EXPECT_EQ(bed.CardState(cards[i]).identity.firmwareVersion, 0x0121) << "card " << i;
    }
}

// The card's restarts reach no hotplug monitor: mvupdate's libusb context
// keeps listing the card at its first address, whose node fails every
// request once the card left. The update must find the card where it came
// back all the same, twice.
TEST(Mvupdate, UpdatesACardWhoseHotplugEventsAreLost) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.LoseHotplugEvents(true);

    ProgramRun run = Mvupdate({"update"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.error;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1001): Firmware Update Successful (v1.2.1)")) << run.output;
    EXPECT_EQ(bed.CardState(card).identity.firmwareVersion, 0x0121);
    EXPECT_EQ(bed.CardState(card).switchRequests, (std::vector<uint8_t>{2, 1}));
}

TEST(Mvupdate, AFileForAnotherCardTypeIsRefusedBeforeTheCardHearsAnything) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    char folder[] = "/tmp/mv-mvupdate-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string image = std::string(folder) + "/type-4.mvpk";
    ASSERT_EQ(RunProgram({MVPK_PATH, "placeholder", "2", image}).exitCode, 0);  // built-in image 2: type 4

    ProgramRun run = Mvupdate({"update", "--file", image});
    std::remove(image.c_str());
    rmdir(folder);
    EXPECT_EQ(run.exitCode, 1) << run.output << run.error;
    EXPECT_TRUE(Has(run.output, "MorvA7 (1001): Error Invalid Firmware for Card")) << run.output;
    for (const std::string& request : bed.Requests(card)) {
        EXPECT_TRUE(request == "claim" || request == "identity" || request == "release") << request << " was sent";
    }
}

// The node is root's alone, as without the udev rule: mvupdate says so,
// names the rule and how to install it, and does not send the user to root.
TEST(Mvupdate, ACardWithoutAccessRightsGetsTheUdevRule) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.DenyAccess(card);

    // It is plugged in all the same: list shows it and why it cannot be
    // used, and update, which has it for the only card, reports it not updated.
    const struct {
        const char* command;
        int exitCode;
        std::string output;
    } runs[] = {
        {"list", 3, "usb:1-2:vid_0483&pid_a2a1 cannot be used: no permission to open it\n"},
        {"update", 1, "\nusb:1-2:vid_0483&pid_a2a1: Not updated: no permission to open it\n"},
    };
    for (const auto& [command, exitCode, output] : runs) {
        ProgramRun run = Mvupdate({command});
        EXPECT_EQ(run.exitCode, exitCode) << command;
        EXPECT_EQ(run.output, output) << command;
        EXPECT_TRUE(Has(run.error, "mvupdate: no permission to open the card at usb:1-2:vid_0483&pid_a2a1\n"))
            << run.error;
        EXPECT_TRUE(Has(run.error, "/usr/lib/udev/rules.d/70-morvane-cards.rules")) << run.error;
        EXPECT_TRUE(Has(run.error, "    " + ShippedRule() + "\n")) << "the rule as the package installs it";
        EXPECT_TRUE(Has(run.error, "udevadm control --reload-rules")) << run.error;
        EXPECT_FALSE(Has(run.error, "no card found")) << run.error;
        EXPECT_FALSE(Has(run.error, "sudo mvupdate")) << run.error;
        EXPECT_FALSE(Has(run.error, "as root")) << run.error;
    }
    EXPECT_TRUE(bed.Requests(card).empty());
}

// With card 1001 at 1-2 and one that cannot be used at 1-3 for `why`: no
// card is chosen for the user, and --all updates 1001 and reports the other
// as not updated. Gives the --all run.
ProgramRun ExpectItCountsBesideTheOther(UsbTestbed& bed, size_t open, const std::string& why) {
    ProgramRun none = Mvupdate({"update"});
    EXPECT_EQ(none.exitCode, 2) << none.output << none.error;
    EXPECT_TRUE(
        Has(none.error, "mvupdate: 2 cards are plugged in: MorvA7 (1001), usb:1-3:vid_0483&pid_a2a1 (" + why + ")\n"))
        << none.error;
    EXPECT_TRUE(bed.CardState(open).switchRequests.empty()) << "no card was chosen";

    ProgramRun all = Mvupdate({"update", "--all"});
    EXPECT_EQ(all.exitCode, 1) << all.output << all.error;
    EXPECT_TRUE(Has(all.output,
                    "MorvA7 (1001): Firmware Update Successful (v1.2.1)\n"
                    "usb:1-3:vid_0483&pid_a2a1: Not updated: " +
                        why + "\n"))
        << all.output;
    EXPECT_EQ(bed.CardState(open).identity.firmwareVersion, 0x0121);
    return all;
}

// Two cards, the user allowed to open only one: the other still counts.
// Neither is "the only card"; --all reports the denied one as not updated
// and its update's JSON lists it.
TEST(Mvupdate, ACardWithoutAccessRightsStillCountsBesideAnother) {
    UsbTestbed bed;
    size_t open = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    size_t denied = bed.AddCard("1-3", TestCard().Serial(1002).Version(Old));
    bed.DenyAccess(denied);

    ProgramRun all = ExpectItCountsBesideTheOther(bed, open, "no permission to open it");
    EXPECT_TRUE(Has(all.error, "/usr/lib/udev/rules.d/70-morvane-cards.rules")) << all.error;

    bed.ChangeCard(open, [](emulator::CardModel& card) { card.identity.firmwareVersion = Old; });
    ProgramRun json = Mvupdate({"update", "--all", "--json"});
    EXPECT_EQ(json.exitCode, 1) << json.error;
    EXPECT_TRUE(IsJson(json.output)) << json.output;
    EXPECT_TRUE(Has(json.output, "\"result\": \"cannotOpen\", \"reason\": {\"problem\": \"accessDenied\""))
        << json.output;
    EXPECT_TRUE(Has(json.output, "\"path\": \"usb:1-3:vid_0483&pid_a2a1\"")) << json.output;
    EXPECT_TRUE(Has(json.output, "\"exitCode\": 1\n}\n")) << json.output;
    EXPECT_TRUE(bed.Requests(denied).empty());
}

// A card another program holds (its interface claimed elsewhere) counts as
// plugged in, as a denied one does: no card is chosen for the user, --all
// updates the other and reports this one as not updated, and it hears
// nothing but the claim it was refused.
TEST(Mvupdate, ACardAnotherProgramHoldsStillCountsBesideAnother) {
    UsbTestbed bed;
    size_t open = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    size_t held = bed.AddCard("1-3", TestCard().Serial(1002).Version(Old));
    bed.ChangeCard(held, [](emulator::CardModel& card) { card.initialiseFault = emulator::Fault{170}; });
    ExpectItCountsBesideTheOther(bed, open,
                                 "it could not be opened or asked what it is (is another program using it?)");
    for (const std::string& request : bed.Requests(held)) EXPECT_EQ(request, "claim!");
}

// update --json is one document whatever stands in the way, a denied card
// included (it used to write nothing at all).
TEST(Mvupdate, JsonWithADeniedCardIsOneDocument) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.DenyAccess(card);
    ProgramRun run = Mvupdate({"update", "--json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(IsJson(run.output)) << "[" << run.output << "]";
    EXPECT_TRUE(Has(run.output, "\"result\": \"cannotOpen\"")) << run.output;

    ProgramRun list = Mvupdate({"list", "--json"});
    EXPECT_TRUE(IsJson(list.output)) << list.output;
    EXPECT_TRUE(Has(list.output,
                    "{\"path\": \"usb:1-2:vid_0483&pid_a2a1\", \"usable\": false, \"reason\": "
                    "\"accessDenied\""))
        << list.output;
}

TEST(Mvupdate, NoCardFoundSendsTheUserToTheCableAndTheUdevRule) {
    UsbTestbed bed;
    ProgramRun run = Mvupdate({"update"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.error,
              "mvupdate: no card found; plug one in (and check its cable, and the udev rule: see mvupdate(1)) and "
              "try again\n");
    EXPECT_FALSE(Has(run.error, "driver"));
}

// A --file that is no regular file is refused at once: a FIFO with no
// writer used to hold mvupdate for good, waiting to open it.
TEST(Mvupdate, AFileThatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    char folder[] = "/tmp/mv-mvupdate-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string fifo = std::string(folder) + "/fifo.mvpk";
    std::string large = std::string(folder) + "/large.mvpk";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(large, std::ios::binary) << std::string(65537, '\0');
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {fifo, "it is not a regular file (a pipe or a device)"},
        {"/dev/zero", "it is not a regular file (a pipe or a device)"},
        {folder, "it is a folder, not a file"},
        {large, "it is larger than 65536 bytes, the most a firmware image can be"},
        {std::string(folder) + "/missing.mvpk", "there is no such file"},
    };
    for (const auto& c : cases) {
        // Bounded, so that a wait for a writer fails the test instead of
        // hanging it. By SIGKILL: umockdev's preload library holds other
        // signals back while a call it wraps (the open) is under way.
        ProgramRun run =
            RunProgram({"/usr/bin/timeout", "--signal=KILL", "10", MVUPDATE_PATH, "update", "--file", c.file});
        EXPECT_EQ(run.exitCode, 4) << c.file << ": " << run.error;
        EXPECT_EQ(run.error, "mvupdate: cannot read the firmware file '" + c.file + "': " + c.reason + "\n");
    }
    std::remove(fifo.c_str());
    std::remove(large.c_str());
    rmdir(folder);
    EXPECT_TRUE(bed.Requests(card).empty()) << "no card is asked anything";
}

// A folder of the test's own, removed with everything in it.
class Folder {
  public:
    Folder() {
        char name[] = "/tmp/mv-mvupdate-XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~Folder() { RunProgram({"/bin/rm", "-rf", path}); }
    std::string path;
};

// The built-in image for the cards here, as a file at `path`.
void WriteImage(const std::string& path) { ASSERT_EQ(RunProgram({MVPK_PATH, "placeholder", "1", path}).exitCode, 0); }

// A card that takes one block and refuses the next: left in its bootloader.
size_t PlugFailingCard(UsbTestbed& bed) {
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.ChangeCard(card, [](emulator::CardModel& model) { model.requestFaults[0x66] = emulator::Fault{31, 1, 1}; });
    return card;
}

std::vector<std::string> SplitAtNul(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A file name that is not UTF-8 (made in another encoding) is refused, not
// read as another: beside it, a good image whose name holds U+FFFD where
// the stray byte is, which a decoder that puts U+FFFD for a bad byte opens.
TEST(Mvupdate, AFileNameThatIsNotUtf8IsRefusedNotReadAsAnother) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    Folder folder;
    WriteImage(folder.path + "/fw\xEF\xBF\xBD.mvpk");
    std::ofstream(folder.path + "/fw\xFF.mvpk", std::ios::binary) << "not an image";

    ProgramRun run = Mvupdate({"update", "--file", folder.path + "/fw\xFF.mvpk", "--force"});
    EXPECT_EQ(run.exitCode, 4) << run.output << run.error;
    EXPECT_EQ(run.error, "mvupdate: cannot read the firmware file '" + folder.path +
                             "/fw\xEF\xBF\xBD.mvpk': its name is not UTF-8 text\n");
    EXPECT_TRUE(bed.Requests(card).empty()) << "no card is asked anything";
}

// Arguments reach mvupdate as the kernel hands them over: nothing that
// quotes or escapes them on Windows (quotes, backslashes before a quote, a
// blank, a trailing backslash) changes them on the way in.
TEST(Mvupdate, ArgumentsArriveAsGiven) {
    UsbTestbed bed;
    bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    Folder folder;
    for (const std::string name : {"a\\\\\"b", "\"x y\"", "a b\\", "\\\\server\\\"q\" \""}) {
        ProgramRun run = Mvupdate({"update", "--file", folder.path + "/" + name, "--force"});
        EXPECT_EQ(run.exitCode, 4) << name << run.output << run.error;
        EXPECT_EQ(run.error,
                  "mvupdate: cannot read the firmware file '" + folder.path + "/" + name + "': there is no such file\n")
            << name;
    }
}

// The file's name a trap for any shell; the command the summary gives,
// pasted into bash, gives mvupdate exactly its arguments, runs nothing else,
// and resumes the card.
TEST(Mvupdate, TheResumeCommandPastesIntoBashAsItSays) {
    UsbTestbed bed;
    size_t card = PlugFailingCard(bed);
    Folder folder;
    std::string image = folder.path + "/fw $(touch PWNED) `touch PWNED` 'q' \"d\" \\ %PATH% !VAR!\nline.mvpk";
    WriteImage(image);

    ProgramRun run = Mvupdate({"update", "--file", image});
    EXPECT_EQ(run.exitCode, 1) << run.output << run.error;
    size_t at = run.output.find("Resume with: mvupdate ");
    ASSERT_NE(at, std::string::npos) << run.output;
    std::string command = run.output.substr(at + 13);
    command.pop_back();  // the summary's line break: the command may hold others, inside its quotes
    std::string arguments = command.substr(8);  // after "mvupdate"

    ProgramRun echoed = RunProgram({"/bin/bash", "-c", "cd '" + folder.path + "' && printf '%s\\0'" + arguments});
    EXPECT_EQ(SplitAtNul(echoed.output),
              (std::vector<std::string>{"update", "--card", CardPath, "--expect", CardToken, "--file", image}))
        << command;
    struct stat info;
    EXPECT_NE(::stat((folder.path + "/PWNED").c_str(), &info), 0) << "the pasted command ran something";

    ProgramRun resumed = RunProgram({"/bin/bash", "-c", "cd '" + folder.path + "' && '" MVUPDATE_PATH "'" + arguments});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.output << resumed.error;
    EXPECT_EQ(bed.CardState(card).identity.firmwareVersion, 0x0121);
    EXPECT_NE(::stat((folder.path + "/PWNED").c_str(), &info), 0);
}

// A --file path of 4,000 bytes, in the status of a card that failed: the
// document is whole.
TEST(Mvupdate, JsonWithALongFilePathIsOneDocument) {
    UsbTestbed bed;
    PlugFailingCard(bed);
    Folder folder;
    std::string image = folder.path;
    while (image.size() < 3800) {
        image += "/" + std::string(200, 'd');
        ::mkdir(image.c_str(), 0700);
    }
    image += "/" + std::string(4000 - image.size() - 6, 'f') + ".mvpk";
    ASSERT_EQ(image.size(), 4000u);
    WriteImage(image);

    ProgramRun run = Mvupdate({"update", "--json", "--file", image});
    EXPECT_EQ(run.exitCode, 1) << run.error;
    std::string error;
    std::optional<json_test::Value> document = json_test::ParseJson(run.output, &error);
    ASSERT_TRUE(document) << error;
    std::string status = (*document)["cards"][0]["status"].text;
    std::string tail = "--file '" + image + "'";
    ASSERT_GE(status.size(), tail.size());
    EXPECT_EQ(status.substr(status.size() - tail.size()), tail);
    EXPECT_EQ((*document)["exitCode"].number, 1);
}

// SIGTERM (as kill sends it) and SIGHUP (the terminal gone) while a block is
// written stop at once: the card is named with the command that resumes it,
// and the summary, or the document, accounts for it.
TEST(Mvupdate, SigtermAndSighupStopAtOnceAndSayHowToResume) {
    for (int number : {SIGTERM, SIGHUP}) {
        for (bool json : {false, true}) {
            UsbTestbed bed;
            size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
            bed.SetLatencies({{"block", 100}});
            bool sent = false;
            std::vector<std::string> arguments = {MVUPDATE_PATH, "update"};
            if (json) arguments.push_back("--json");
            ProgramRun run = RunProgram(arguments, [&](pid_t child, const ProgramRun&) {
                if (sent) return;
                for (const std::string& request : bed.Requests(card)) sent = sent || request == "block";
                if (sent) ::kill(child, number);
            });
            EXPECT_EQ(run.exitCode, 130) << number << run.output << run.error;
            EXPECT_EQ(run.error, std::string("mvupdate: stopped at once.\nMorvA7 (1001) may be left in its bootloader; "
                                             "resume with: mvupdate update --card '") +
                                     CardPath + "' --expect '" + CardToken + "'\n")
                << number;
            if (!json) {
                EXPECT_TRUE(
                    Has(run.output, std::string("\nMorvA7 (1001): Stopped at once (Loading Firmware); the card "
                                                "may be in its bootloader. Resume with: mvupdate update --card '") +
                                        CardPath + "' --expect '" + CardToken + "'\n"))
                    << run.output;
                continue;
            }
            std::string error;
            std::optional<json_test::Value> document = json_test::ParseJson(run.output, &error);
            ASSERT_TRUE(document) << error << run.output;
            EXPECT_EQ((*document)["cards"][0]["result"].text, "stopped");
            EXPECT_EQ((*document)["exitCode"].number, 130);
        }
    }
}

// What the trace of one card says it was asked (linux_test::AskedInTrace).
std::vector<std::string> AskedInTrace(const std::string& trace) {
    std::string problem;
    auto cards = emulator::ReadTrace(trace, problem);
    EXPECT_TRUE(cards) << problem;
    if (!cards) return {};
    EXPECT_EQ(cards->size(), 1u);
    return linux_test::AskedInTrace(cards->begin()->second);
}

std::vector<std::string> WithoutReleases(std::vector<std::string> requests) {
    requests.erase(std::remove(requests.begin(), requests.end(), "release"), requests.end());
    return requests;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Over real libusb the trace holds exactly what the card was asked, and the
// card played back from it takes the same update again.
TEST(Mvupdate, TheTraceListsExactlyWhatTheCardWasAskedAndPlaysBack) {
    char folder[] = "/tmp/mv-trace-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string trace = std::string(folder) + "/trace.jsonl";
    std::string recorded;
    {
        UsbTestbed bed;
        size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
        ProgramRun run = Mvupdate({"update", "--trace", trace});
        EXPECT_EQ(run.exitCode, 0) << run.output << run.error;
        EXPECT_EQ(run.error, "");
        recorded = ReadWhole(trace);
        EXPECT_TRUE(Has(recorded, std::string("\"path\": \"") + CardPath + "\"")) << recorded;
        EXPECT_EQ(AskedInTrace(recorded), WithoutReleases(bed.Requests(card)));
    }
    {
        UsbTestbed bed;
        size_t card = bed.AddCard("1-2", TestCard().Serial(1));  // its answers are the trace's
        std::string problem;
        auto playback = emulator::PlaybackOf(recorded, "", problem);
        ASSERT_TRUE(playback) << problem;
        bed.ChangeCard(card, [playback](emulator::CardModel& model) { model.playback = playback; });
        ProgramRun run = Mvupdate({"update", "--trace", trace});
        EXPECT_EQ(run.exitCode, 0) << run.output << run.error;
        EXPECT_TRUE(Has(run.output, "MorvA7 (1001): Firmware Update Successful (v1.2.1)")) << run.output;
        emulator::CardModel state = bed.CardState(card);
        EXPECT_TRUE(state.playback->departures.empty()) << state.playback->departures.front();
        EXPECT_EQ(AskedInTrace(ReadWhole(trace)), AskedInTrace(recorded));
    }
    std::remove(trace.c_str());
    rmdir(folder);
}

// Whatever the trace names, the command runs as it would without it, says
// once why, and leaves the file as it was: one that may be written but not
// read (it is no known trace), a FIFO that no one reads (a write to it would
// wait), the very file that standard output or error is redirected to (the
// trace would cut into the document --json writes there).
TEST(Mvupdate, ATraceThatMustNotBeWrittenIsLeftAloneAndTheCommandGoesOn) {
    char folder[] = "/tmp/mv-trace-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string trace = std::string(folder) + "/trace.jsonl";
    const std::string out = std::string(folder) + "/out.json";
    const std::string err = std::string(folder) + "/err.txt";
    struct Case {
        const char* name;
        std::string traceAt;  // what --trace names
        std::string redirect;
        std::function<void()> setUp;
        std::string said;
    };
    const std::string precious = "{\"version\": 0} notes, not a trace\n";
    auto plain = [&](const std::string& path, mode_t mode) {
        std::ofstream(path) << precious;
        chmod(path.c_str(), mode);
    };
    const Case cases[] = {
        {"a file that may not be read", trace, "", [&] { plain(trace, 0200); }, "cannot be read to tell whether"},
        {"a FIFO with no reader", trace, "", [&] { mkfifo(trace.c_str(), 0600); }, "is a pipe or a device"},
        {"standard output's file", out, " > " + out, [] {}, "is where this command's own output goes"},
        {"standard output's file as /dev/stdout", "/dev/stdout", " > " + out, [] {},
         "is where this command's own output goes"},
        {"standard error's file", err, " 2> " + err, [] {}, "is where this command's own output goes"},
        // Not made under another name (one with U+FFFD in it): said as what it is.
        {"a name that is not UTF-8", std::string(folder) + "/t\xFF.jsonl", "", [] {},
         "cannot be made: its name is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        UsbTestbed bed;
        bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
        for (const std::string& path : {trace, out, err}) std::remove(path.c_str());
        c.setUp();
        std::string command = std::string("'") + MVUPDATE_PATH + "' list --json --trace '" + c.traceAt + "'";
        ProgramRun run = RunProgram({"/bin/sh", "-c", command + c.redirect});
        EXPECT_EQ(run.exitCode, 0) << c.name << run.error;
        std::string document = c.redirect.find(" > ") != std::string::npos ? ReadWhole(out) : run.output;
        EXPECT_TRUE(IsJson(document)) << c.name << ": " << document;
        std::string said = c.redirect.find("2>") != std::string::npos ? ReadWhole(err) : run.error;
        std::string shown = c.traceAt;
        if (size_t stray = shown.find('\xFF'); stray != std::string::npos) shown.replace(stray, 1, "\xEF\xBF\xBD");
        const std::string start = "mvupdate: the trace '" + shown + "' " + c.said;
        EXPECT_EQ(said.substr(0, start.size()), start) << c.name;
        EXPECT_EQ(Lines(said), 1u) << c.name << ": " << said;
        if (c.traceAt == trace && std::string(c.name) != "a FIFO with no reader") {
            chmod(trace.c_str(), 0600);
            EXPECT_EQ(ReadWhole(trace), precious) << c.name;
        }
    }
    for (const std::string& path : {trace, out, err}) std::remove(path.c_str());
    EXPECT_EQ(rmdir(folder), 0) << "a trace was made under another name";
}

// Stopped at once mid-update, the trace still reads as one (but perhaps its
// last line, cut), and the resume command printed carries no --trace: run
// as it is, it must not write over the trace of what went wrong.
TEST(Mvupdate, AStopMidTraceKeepsItReadableAndTheResumeCommandLeavesIt) {
    char folder[] = "/tmp/mv-trace-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string trace = std::string(folder) + "/trace.jsonl";
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(Old));
    bed.SetLatencies({{"block", 20}});
    size_t blocks = 0;
    ProgramRun run = RunProgram({MVUPDATE_PATH, "update", "--trace", trace}, [&](pid_t child, const ProgramRun&) {
        if (blocks >= 3) return;
        blocks = 0;
        for (const std::string& request : bed.Requests(card)) blocks += request == "block";
        if (blocks >= 3) ::kill(child, SIGTERM);
    });
    EXPECT_EQ(run.exitCode, 130) << run.output << run.error;
    EXPECT_TRUE(Has(run.error, "resume with: mvupdate update --card '")) << run.error;
    EXPECT_FALSE(Has(run.error, "--trace")) << run.error;
    EXPECT_FALSE(Has(run.output, "--trace")) << run.output;
    std::string recorded = ReadWhole(trace);
    // Only a last line may be cut; all before it read.
    size_t end = recorded.rfind('\n');
    ASSERT_NE(end, std::string::npos) << recorded;
    std::string problem;
    auto cards = emulator::ReadTrace(recorded.substr(0, end + 1), problem);
    ASSERT_TRUE(cards) << problem;
    size_t traced = 0;
    for (const auto& [path, events] : *cards) {
        for (const emulator::TraceEvent& event : events) {
            traced += event.kind == emulator::TraceEvent::Kind::Transfer &&
                      event.setup.request == emulator::ModelWriteBlockRequest;
        }
    }
    // A line is written when its transfer has returned: the block in flight
    // when the process ended has none.
    EXPECT_GE(traced, 2u);
    std::remove(trace.c_str());
    rmdir(folder);
}

}  // namespace
