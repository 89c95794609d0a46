// An update by mvupdate, then its record read back by mvupdate history, as a
// person sends it after an update: the program as it ships, over real
// libusb, in the test's own state folder (run-unprivileged). The digest is
// checked against the bytes of the image the build embedded, as sha256sum
// reads the file the build made it from.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/linux/run_program.h"
#include "tests/linux/usb_testbed.h"
#include "tests/support/json_document.h"
#include "tests/support/test_card.h"

namespace {

using linux_test::ProgramRun;
using linux_test::RunProgram;
using linux_test::UsbTestbed;

constexpr const char* UpdatedPath = "usb:1-2:vid_0483&pid_a2a1";
constexpr const char* OtherPath = "usb:1-3:vid_0483&pid_a2a1";

ProgramRun Mvupdate(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), MVUPDATE_PATH);
    return RunProgram(arguments);
}

// The build's image files, in id order ("|" between them).
std::string ImageFile(double builtIn) {
    std::string list = FIRMWARE_IMAGES;
    size_t start = 0;
    for (int id = 1; id < builtIn && start != std::string::npos; ++id) {
        start = list.find('|', start);
        if (start != std::string::npos) ++start;
    }
    if (builtIn < 1 || start == std::string::npos) return "";
    return list.substr(start, list.find('|', start) - start);
}

std::string Sha256Of(const std::string& file) {
    ProgramRun run = RunProgram({"/usr/bin/sha256sum", file});
    return run.exitCode == 0 ? run.output.substr(0, run.output.find(' ')) : "(sha256sum failed: " + run.error + ")";
}

json_test::Value History(const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"history", "--json"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ProgramRun run = Mvupdate(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.error, "");
    std::string error;
    std::optional<json_test::Value> document = json_test::ParseJson(run.output, &error);
    EXPECT_TRUE(document) << error << " in: " << run.output;
    return document ? *document : json_test::Value{};
}

// The card updated at 1-2 is the one record, under its serial number and
// its path, with the digest of the image it received; the card beside it,
// plugged in all along and never updated, has none.
TEST(MvupdateHistory, AnUpdateIsReadBackAndTheCardBesideItHasNone) {
    UsbTestbed bed;
    size_t card = bed.AddCard("1-2", TestCard().Serial(1001).Version(0x0110));
    bed.AddCard("1-3", TestCard().Serial(1002).Version(0x0110));

    ProgramRun update = Mvupdate({"update", "--card", UpdatedPath});
    ASSERT_EQ(update.exitCode, 0) << update.output << update.error;
    ASSERT_EQ(bed.CardState(card).identity.firmwareVersion, 0x0121);

    for (const std::vector<std::string>& chosen :
         {std::vector<std::string>{}, {"--card", UpdatedPath}, {"--card", "1001"}}) {
        std::string options = chosen.empty() ? "(all)" : chosen[1];
        json_test::Value history = History(chosen);
        ASSERT_EQ(history["records"].items.size(), 1u) << options;
        EXPECT_EQ(history["skipped"].number, 0) << options;
        const json_test::Value& record = history["records"][0];
        EXPECT_EQ(record["program"].text, "mvupdate");
        EXPECT_EQ(record["result"].text, "updated");
        EXPECT_EQ(record["reasonText"].kind, json_test::Value::Kind::Null);
        EXPECT_EQ(record["card"]["serial"].number, 1001);
        EXPECT_EQ(record["card"]["path"].text, UpdatedPath);
        EXPECT_EQ(record["firmwareBefore"].text, "v1.1.0");
        EXPECT_EQ(record["image"]["version"].text, "v1.2.1");
        std::string image = ImageFile(record["image"]["builtIn"].number);
        ASSERT_NE(image, "") << "built-in image " << record["image"]["builtIn"].number << " of " << FIRMWARE_IMAGES;
        EXPECT_EQ(record["image"]["sha256"].text, Sha256Of(image)) << image;
    }

    for (const std::string& other : {std::string(OtherPath), std::string("1002")}) {
        EXPECT_TRUE(History({"--card", other})["records"].items.empty()) << other;
        ProgramRun plain = Mvupdate({"history", "--card", other});
        EXPECT_EQ(plain.exitCode, 0) << other;
        EXPECT_EQ(plain.output, "") << other;
        EXPECT_EQ(plain.error, "mvupdate: no updates recorded for that card\n") << other;
    }
}

}  // namespace
