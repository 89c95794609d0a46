// The update history: the digest, the record an update leaves, and the file
// written whole under its lock, whatever the disk and the folder do.
#include <nettle/sha2.h>

#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "platform/builtin_images.h"
#include "tests/support/json_document.h"
#include "tests/support/test_image.h"
#include "tests/update/update_test_support.h"
#include "update/history_file.h"
#include "update/recorded_update.h"
#include "update/sha256.h"

namespace {

using namespace update_test;

const std::u16string Folder = u"C:\\Users\\emulated\\AppData\\Local\\Korbinet\\FwUpdater";
const std::u16string History = Folder + u"\\history.jsonl";
// The one older file that rotation leaves beside the current history.
const std::u16string Previous = Folder + u"\\history.jsonl.1";

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Text after the last newline counts as a line as well, so a torn record shows up: "a\nb" gives
// two lines, "a\n" only one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The digest must have 32 bytes. The high half of each comes first, so 0xe3 becomes "e3", and the
// whole is 64 lower-case digits.
std::string Hex(const uint8_t* digest) {
    std::string hex;
    for (int i = 0; i < 32; ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// The record goes in without a newline, which `AppendToHistory` adds. The two bytes of spare
// capacity are room beyond the record itself: one newline to end it and one more to go before it
// when the file's last line is torn.
HistoryResult Append(const std::string& record) {
    std::vector<uint8_t> storage(record.size() + 2);
    ByteBuffer line{storage.data(), 0, static_cast<uint32_t>(storage.size())};
    for (char c : record) line.bytes[line.length++] = static_cast<uint8_t>(c);
    return AppendToHistory(line);
}

class HistoryTest : public CardFixture {
  protected:
    // The window's history folder as a first update would leave it.
    void MakeFolder() {
        // The parent is added first, then the history's own folder. Tests that go through a whole
        // update skip this and leave the folder to the code under test.
        emulator::AddFolder(u"C:\\Users\\emulated\\AppData\\Local\\Korbinet");
        emulator::AddFolder(Folder);
    }
};

TEST(Sha256Digest, GivesThePublishedDigests) {
    emulator::Reset();
    // The messages cover the padding as well as the hashing: 56 bytes plus the end mark and the
    // 8-byte length make 65, which spills into a second block of 64. The million bytes run over
    // many blocks.
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        uint8_t digest[Sha256Size];
        ASSERT_TRUE(Sha256(reinterpret_cast<const uint8_t*>(c.message.data()), static_cast<uint32_t>(c.message.size()),
                           digest));
        EXPECT_EQ(Hex(digest), c.digest) << c.message.size() << " bytes";
    }
    // Without the provider there is no digest, and nothing is left open.
    emulator::FailHashing(true);
    uint8_t digest[Sha256Size];
    EXPECT_FALSE(Sha256(reinterpret_cast<const uint8_t*>("abc"), 3, digest));
    // The failing path has to close whatever it opened before it gives up.
    EXPECT_EQ(emulator::HandlesHeld(), 0u);
    // Hashing would otherwise go on failing for tests that run after this one.
    emulator::Reset();
}

TEST_F(HistoryTest, AnUpdateLeavesOneRecordThatSaysWhatItWasAndHowItEnded) {
    PlugCard(TestCard().Serial(417).Version(0x0110));
    CardEntry card = Listed(path);
    // The program's own bytes of built-in image 1, as the front ends hand them on.
    platform::ImageBytes builtIn{};
    // The images have to be installed before one can be asked for.
    emulator::InstallBuiltInImages();
    ASSERT_TRUE(platform::BuiltinImage(0, &builtIn));
    // A copy for the checks below; the update itself is given the program's own pointer.
    const std::vector<uint8_t> image(builtIn.data, builtIn.data + builtIn.size);
    // Nothing is overridden, as the record must not depend on what a front end shows.
    class Quiet : public UpdateProgress {
    } shown;
    HistoryResult history{};
    UpdateState outcome = RunRecordedUpdate(&card, HistoryImage{builtIn.data, builtIn.size, nullptr},
                                            HistoryProgram{"mvupdate", "1.1.0"}, shown, &history);
    ASSERT_EQ(outcome, UpdateState::UpdateSucceeded);
    EXPECT_EQ(history.error, ErrorCode::Ok);

    std::vector<std::string> lines = Lines(Text(emulator::FileContents(History)));
    ASSERT_EQ(lines.size(), 1u);
    std::string error;
    auto record = json_test::ParseJson(lines[0], &error);
    ASSERT_TRUE(record) << error << "\n" << lines[0];
    const json_test::Value& r = *record;
    EXPECT_EQ(r["version"].number, 1);
    // An exact time can be expected because the clock is emulated.
    EXPECT_EQ(r["time"].text, "2024-05-01T12:00:00.000Z");
    EXPECT_EQ(r["program"].text, "mvupdate");
    EXPECT_EQ(r["programVersion"].text, "1.1.0");
    EXPECT_EQ(r["card"]["serial"].number, 417);
    EXPECT_EQ(r["card"]["name"].text.find("(417)") != std::string::npos, true);
    EXPECT_EQ(r["card"]["uniqueId"].text.size(), 24u);
    // Narrowing each unit to one char gives the right text only while the port's path is plain
    // ASCII.
    EXPECT_EQ(r["card"]["path"].text, std::string(path.begin(), path.end()));
    // The card started at 0x0110, which is written as v1.1.0. It has to be noted before the
    // update, since afterwards the card reports the new version.
    EXPECT_EQ(r["firmwareBefore"].text, "v1.1.0");
    // Records count built-in images from 1, so the image at index 0 is number 1.
    EXPECT_EQ(r["image"]["builtIn"].number, 1);
    EXPECT_EQ(r["image"]["file"].kind, json_test::Value::Kind::Null);
    EXPECT_EQ(r["image"]["size"].number, image.size());
    uint8_t digest[32];
    // The digest is worked out again with another library, so a mistake in the program's own
    // hashing cannot confirm itself.
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, image.size(), image.data());
    sha256_digest(&context, 32, digest);
    EXPECT_EQ(r["image"]["sha256"].text, Hex(digest));
    EXPECT_EQ(r["result"].text, "updated");
    EXPECT_EQ(r["reason"].kind, json_test::Value::Kind::Null);
    EXPECT_GT(r["blocksSent"].number, 0);
    // The count above 0 comes first, since 0 of 0 blocks would pass this check too.
    EXPECT_EQ(r["blocksSent"].number, r["blocksTotal"].number);
    EXPECT_GT(r["seconds"].number, 0);
}

TEST_F(HistoryTest, AFailedUpdateSaysWhyAndAnUnwritableHistoryChangesNothing) {
    PlugCard(TestCard().Version(0x0110));
    CardEntry card = Listed(path);
    // An image for another type: refused before the card hears anything.
    auto image = static_cast<std::vector<uint8_t>>(TestImage().Type(9).Blocks({16}));
    class Quiet : public UpdateProgress {
    } shown;
    HistoryResult history{};
    // The quotes and backslashes have to be escaped in the record; the parsed name below must come
    // back exactly as given here.
    HistoryImage source{image.data(), static_cast<uint32_t>(image.size()), u"C:\\images\\other \"type\".mvpk"};
    EXPECT_EQ(RunRecordedUpdate(&card, source, HistoryProgram{"MorvaneUpdater", "1.1.0"}, shown, &history),
              UpdateState::ImageRejected);
    // `at` throws when no record was written, which fails the test instead of reading past the
    // end.
    auto record = json_test::ParseJson(Lines(Text(emulator::FileContents(History))).at(0));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["result"].text, "rejected");
    EXPECT_EQ((*record)["reason"].kind, json_test::Value::Kind::Object);
    EXPECT_EQ((*record)["image"]["file"].text, "C:\\images\\other \"type\".mvpk");
    EXPECT_EQ((*record)["image"]["builtIn"].kind, json_test::Value::Kind::Null);

    // A full disk: the same update ends the same; the history says why.
    emulator::SetDiskSpace(0);
    EXPECT_EQ(RunRecordedUpdate(&card, source, HistoryProgram{"MorvaneUpdater", "1.1.0"}, shown, &history),
              UpdateState::ImageRejected);
    // The outcome of the update and that of its record are reported apart, so a full disk shows up
    // here and leaves the result above as it was.
    EXPECT_EQ(history.error, ErrorCode::DiskFull);
    // Still the first record alone: the failed one left no part of itself behind.
    EXPECT_EQ(Lines(Text(emulator::FileContents(History))).size(), 1u);
}

TEST_F(HistoryTest, ARecordIsWrittenWholeOrNotAtAll) {
    const std::string record = "{\"n\": 2}";
    // With 4 bytes of space the record's 9, newline included, cannot all be written, and whatever
    // did get in has to be taken out again: the file must end exactly as it began. The torn line
    // gets its missing newline in front of the new record, so only the old one stays unreadable.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        ErrorCode error;  // Ok: written
        std::string before;
        std::string after;
    } cases[] = {
        {"a fresh history", [] {}, ErrorCode::Ok, "", "{\"n\": 2}\n"},
        // A crash cut the last record short: it stays for the readers to
        // skip, and this one starts a line of its own.
        {"a torn last line", [] {}, ErrorCode::Ok, "{\"n\": 1}\n{\"n\": 1", "{\"n\": 1}\n{\"n\": 1\n{\"n\": 2}\n"},
        {"a full disk", [] { emulator::SetDiskSpace(4); }, ErrorCode::DiskFull, "{\"n\": 1}\n", "{\"n\": 1}\n"},
        {"a failing write",
         [] {
             // Opening, sizing and reading still work, so the failure strikes at the write itself;
             // its code 112 comes back as DiskFull.
             emulator::SetFileFaults(History, {false, 0, false, 0, false, 0, -1, true, 112});
         },
         ErrorCode::DiskFull, "{\"n\": 1}\n", "{\"n\": 1}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFolder();
        // An empty `before` means that there is no file yet, so the append has to create it.
        if (!c.before.empty()) emulator::AddFile(History, Bytes(c.before));
        // Runs once the old history is in place, so the limits and faults meet only the append.
        c.arrange();
        HistoryResult result = Append(record);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(Text(emulator::FileContents(History)), c.after);
        // Takes away this case's files, faults and limits before the next one builds its own.
        Restart();
    }
}

TEST_F(HistoryTest, NoPlaceForTheHistoryIsAFailureOfItsOwn) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // The step that failed, which tells apart places that may give the same error. The steps
        // come in order: the folder, then its lock, then the history.
        const char* doing;
    } cases[] = {
        {"no LOCALAPPDATA", [] { emulator::SetLocalAppData(u""); }, "finding its folder"},
        // Not a folder under the one the program happens to be started in,
        // even where there is one of that name.
        {"a relative LOCALAPPDATA",
         [] {
             emulator::AddFolder(u"Local");
             emulator::SetLocalAppData(u"Local");
         },
         "finding its folder"},
        {"a read-only folder",
         [this] {
             MakeFolder();
             emulator::SetFolderReadOnly(Folder);
         },
         "opening its lock"},
        {"a file where its folder goes",
         [] {
             emulator::AddFolder(u"C:\\Users\\emulated\\AppData\\Local\\Korbinet");
             emulator::AddFile(Folder, {});
         },
         "finding its folder"},
        {"a folder where the history goes",
         [this] {
             MakeFolder();
             emulator::AddFolder(History);
         },
         "opening it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        HistoryResult result = Append("{}");
        // Only a failure is asked for here, as its code differs with the cause.
        EXPECT_NE(result.error, ErrorCode::Ok);
        EXPECT_STREQ(result.doing, c.doing);
        Restart();
    }
}

TEST_F(HistoryTest, IsRotatedOnlyWhenARecordWouldTakeItPastOneMebibyte) {
    const std::string record = "{\"n\": 2}";  // 9 bytes with its newline
    for (int64_t over : {0, 1}) {
        SCOPED_TRACE(over ? "one byte over" : "exactly 1 MiB");
        MakeFolder();
        // One byte less than the wanted size, as the newline below completes it. With `over` at 0
        // the file is 1048567 bytes and the record's 9 bring it to 1048576 exactly, which still
        // fits; with 1 it would end one byte past that and is moved aside first.
        std::string old(static_cast<size_t>(HistoryRotateSize - 9 + over - 1), 'x');
        old += '\n';
        emulator::AddFile(History, Bytes(old));
        ASSERT_EQ(Append(record).error, ErrorCode::Ok);
        if (over == 0) {
            EXPECT_EQ(emulator::FileContents(History).size(), static_cast<size_t>(HistoryRotateSize));
            EXPECT_FALSE(emulator::FileExists(Previous));
        } else {
            // The whole old file moves and the new one starts with this record, so none is split
            // between the two.
            EXPECT_EQ(Text(emulator::FileContents(History)), record + "\n");
            EXPECT_EQ(Text(emulator::FileContents(Previous)), old);
        }
        Restart();
    }
}

// A folder in the older file's place: the move fails every time. The file
// takes records past 1 MiB (the move may only be held up for a moment), but
// never past twice that.
TEST_F(HistoryTest, AnOlderFileThatCanNeverBeMovedAsideStillBoundsTheHistory) {
    const std::string record = "{\"n\": 2}";
    // At 1 MiB the record calls for a rotation, which fails, and it is appended all the same. At 4
    // bytes short of 2 MiB its 9 bytes would end 5 past the bound, so it is refused and the file
    // keeps its size.
    for (int64_t size : {HistoryRotateSize, 2 * HistoryRotateSize - 4}) {
        SCOPED_TRACE(size);
        MakeFolder();
        emulator::AddFolder(Previous);
        std::string old(static_cast<size_t>(size - 1), 'x');
        old += '\n';
        emulator::AddFile(History, Bytes(old));
        HistoryResult result = Append(record);
        if (size == HistoryRotateSize) {
            EXPECT_EQ(result.error, ErrorCode::Ok);
            EXPECT_EQ(Text(emulator::FileContents(History)), old + record + "\n");
        } else {
            EXPECT_NE(result.error, ErrorCode::Ok);
            // The failure is put down to the move, since that is what keeps the history from
            // taking records.
            EXPECT_STREQ(result.doing, "moving its older records aside");
            EXPECT_EQ(emulator::FileContents(History).size(), static_cast<size_t>(size));
        }
        Restart();
    }
}

TEST_F(HistoryTest, CardThreadsAppendingAtOnceLoseNoRecordAndCutNone) {
    MakeFolder();
    constexpr int Threads = 64;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes an element of its own and none moves; the
    // results need no lock.
    std::vector<HistoryResult> results(Threads);
    for (int i = 0; i < Threads; ++i) {
        // `i` is copied because the loop changes it while the threads run.
        threads.emplace_back([i, &results] {
            // The padding makes each record over 200 bytes long, so writes that ran into each
            // other would show as a line that does not parse.
            results[i] = Append("{\"card\": " + std::to_string(i) + ", \"pad\": \"" + std::string(200, 'p') + "\"}");
        });
    }
    for (auto& thread : threads) thread.join();
    // Filled after the joins and by this thread alone: a `vector<bool>` packs its flags into
    // shared words, which threads could not set at once without a race.
    std::vector<bool> seen(Threads);
    std::vector<std::string> lines = Lines(Text(emulator::FileContents(History)));
    // As many lines as threads, with each card seen below, also means that no record was written
    // twice.
    ASSERT_EQ(lines.size(), static_cast<size_t>(Threads));
    for (const std::string& line : lines) {
        auto record = json_test::ParseJson(line);
        ASSERT_TRUE(record) << line;
        seen.at(static_cast<size_t>((*record)["card"].number)) = true;
    }
    for (int i = 0; i < Threads; ++i) {
        EXPECT_EQ(results[i].error, ErrorCode::Ok) << i;
        EXPECT_TRUE(seen[i]) << i;
    }
}

}  // namespace
