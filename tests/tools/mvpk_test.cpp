/*
 * Exercises the firmware image tool from its library functions up to its command line. Inspection
 * tests take images from PlaceholderImage or TestImage, often damage a copy, and compare the
 * verdict and report text with fixed strings or with the updater's own checks. Generated and
 * packed images are read back through ParseImageHeader and NextImageBlock. Command tests call
 * RunMvpk in the test process with string streams and check exit code, messages and files. The
 * offsets rest on one layout: a 24-byte header, then blocks that take 24 bytes plus their content
 * (length 4, address 4, trailer 16).
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "emulator/resources.h"
#include "firmware/image.h"
#include "tests/support/test_card.h"
#include "tests/support/test_image.h"
#include "tools/mvpk/cli.h"
#include "tools/mvpk/inspect.h"
#include "tools/mvpk/pack.h"
#include "tools/mvpk/placeholder.h"

namespace {

// The first `size` bytes of an image.
std::vector<uint8_t> FirstBytes(const std::vector<uint8_t>& image, size_t size) {
    // `size` must not exceed image.size(): the end iterator is computed without a check.
    return std::vector<uint8_t>(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
}

// Expects a report that ends in '\n' and has text before it. The search starts just before that
// final newline, so it finds the one that closes the previous line. In a one-line report rfind
// gives npos, start + 1 wraps to 0, and the whole line comes back without its newline.
std::string LastLine(const std::string& report) {
    size_t end = report.size() - 1;  // the final '\n'
    size_t start = report.rfind('\n', end - 1);
    return report.substr(start + 1, end - start - 1);
}

// Built-in images are indexed from 0 but placeholder ids start at 1, hence i + 1. The loop catches
// an image that differs or has no placeholder of its id. The size comparison at the end catches a
// build that carries fewer images, including none, where the loop body does not run.
bool BuildCarriesPlaceholders() {
    std::vector<std::vector<uint8_t>> images = emulator::BuiltInImages();
    for (size_t i = 0; i < images.size(); ++i) {
        std::vector<uint8_t> placeholder;
        if (!PlaceholderImage(static_cast<uint16_t>(i + 1), &placeholder) || placeholder != images[i]) return false;
    }
    return images.size() == PlaceholderLayouts().size();
}

TEST(MvpkInspect, TheTypeOneImageReadsAsTheUpdaterSeesIt) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(PlaceholderImage(1, &image));
    Inspection inspection = InspectImage(image.data(), image.size(), uint8_t{1});
    EXPECT_TRUE(inspection.accepted);
    // The whole report is compared, so any change of wording or column width has to be made here
    // too. The size adds up as 24 + 4 * (24 + 1024) + (24 + 764) = 5004, and each offset is the
    // one before plus 1048. Version 0x0121 reads as v1.2.1: the high byte, then the two halves of
    // the low byte.
    EXPECT_EQ(inspection.report,
              "size: 5004 bytes\n"
              "file: the updater loads it (at most 65536 bytes)\n"
              "header:\n"
              "  magic        \"mvpk\"\n"
              "  total length 5004\n"
              "  card type    1 (MorvA7)\n"
              "  version      0x0121 (v1.2.1)\n"
              "  reserved     0\n"
              "  start data   70 6C 61 63 65 68 6F 6C 64 65 72 31\n"
              "blocks:\n"
              "     1  offset     24  length   1024  address 0x08002400  complete, sendable\n"
              "     2  offset   1072  length   1024  address 0x08002800  complete, sendable\n"
              "     3  offset   2120  length   1024  address 0x08002C00  complete, sendable\n"
              "     4  offset   3168  length   1024  address 0x08003000  complete, sendable\n"
              "     5  offset   4216  length    764  address 0x08003400  complete, sendable\n"
              "verdict: accepted for cards of type 1 (MorvA7)\n");
}

// (Images a build carries from a folder are checked by running mvpk on them.)
TEST(MvpkInspect, EveryPlaceholderIsAcceptedForItsOwnTypeWithoutNotes) {
    for (const PlaceholderLayout& layout : PlaceholderLayouts()) {
        std::vector<uint8_t> image;
        ASSERT_TRUE(PlaceholderImage(layout.id, &image));
        // The layout's own card type is passed, so acceptance here includes the comparison of card
        // types and not just the structure.
        Inspection inspection = InspectImage(image.data(), image.size(), layout.cardType);
        EXPECT_TRUE(inspection.accepted) << inspection.report;
        EXPECT_EQ(inspection.report.find("note:"), std::string::npos) << inspection.report;
    }
}

TEST(MvpkInspect, ADamagedImageIsRejectedSayingPreciselyWhy) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(PlaceholderImage(1, &good));  // blocks at 24, 1072, 2120, 3168, 4216
    // Overwrites bytes in a copy, so `good` stays intact for the cases that follow. The bytes must
    // fit: at + bytes.size() may not pass the end of the image.
    auto changed = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> image = good;
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        return image;
    };
    // `at` is the offset of a little-endian 32-bit field: 4 is the header's total length, 24 and
    // 1072 are the length fields of blocks 1 and 2.
    auto length = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> image = good;
        PutLe32(image, at, value);
        return image;
    };
    // The total length is lowered first because one above the bytes present is reported before the
    // blocks are, as the case "the last byte lost" shows. With 4000 there, the lost byte surfaces
    // in block 5: 5003 - 4216 - 24 leaves 763 bytes for a content of 764.
    std::vector<uint8_t> shortened = length(4, 4000);
    shortened.pop_back();
    std::vector<uint8_t> junk = good;
    junk.push_back(0);
    // Four zero bytes make a complete length field of 0, and the fifth byte is the first of the
    // address, so the cut falls in the address field. The single byte of `junk` cuts the length
    // field instead.
    std::vector<uint8_t> addressCut = good;
    addressCut.insert(addressCut.end(), {0, 0, 0, 0, 1});
    // Well-formed, and one byte more than the largest file the updater loads.
    std::vector<uint32_t> largeBlocks(62, 1024);
    // The last block fills the file up to the wanted size: 65537 - 24 - 64976 - 24 = 513 bytes of
    // content, after 62 full blocks of 1048 bytes each.
    largeBlocks.push_back(65537 - 24 - 62 * 1048 - 24);
    std::vector<uint8_t> large = TestImage().Version(0x0110).Blocks(largeBlocks);
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        // Empty means that no particular card is meant, so the image's type is not held against
        // one.
        std::optional<uint8_t> cardType;
        // Compared in full with the last line of the report, so each case pins the one reason
        // given and not merely the rejection.
        std::string verdict;
    } cases[] = {
        {"no bytes", {}, {}, "verdict: rejected: 0 bytes are fewer than the 24 of a header"},
        {"23 bytes", FirstBytes(good, 23), {}, "verdict: rejected: 23 bytes are fewer than the 24 of a header"},
        {"magic in capitals",
         changed(0, {'M', 'V', 'P', 'K'}),
         {},
         "verdict: rejected: magic is \"MVPK\" (4D 56 50 4B), not \"mvpk\" (6D 76 70 6B)"},
        {"magic unprintable",
         changed(0, {0, 'v', 'p', 0xFF}),
         {},
         "verdict: rejected: magic is \".vp.\" (00 76 70 FF), not \"mvpk\" (6D 76 70 6B)"},
        {"the last byte lost",
         FirstBytes(good, 5003),
         {},
         "verdict: rejected: total length 5004 exceeds the 5003 bytes present"},
        {"the last block cut short",
         shortened,
         {},
         "verdict: rejected: block 5 at offset 4216 is not complete: needs 24 + 764 bytes, only 787 left"},
        {"a block too long to send",
         length(1072, 2000),
         {},
         "verdict: rejected: block 2 at offset 1072 is not sendable: length 2000 exceeds 1024"},
        {"a length that wraps the offset around",
         length(24, 0xFFFFFFE8),
         {},
         "verdict: rejected: block 1 at offset 24 is not complete: needs 24 + 4294967272 bytes, only 4980 left"},
        {"one byte after the image",
         junk,
         {},
         "verdict: rejected: block 6 at offset 5004 is not complete: only 1 byte left, its length field is cut "
         "off"},
        {"five bytes after the image",
         addressCut,
         {},
         "verdict: rejected: block 6 at offset 5004 is not complete: only 5 bytes left, its address field is cut "
         "off"},
        {"larger than a firmware file may be", large, uint8_t{1},
         "verdict: rejected: 65537 bytes are more than the 65536 of the largest firmware file the updater loads"},
        {"version 0",
         TestImage().Version(0).Blocks({16}),
         {},
         "verdict: rejected: version 0x0000 (shown as \"Invalid\") is what a card without firmware reports; no "
         "update could show that the image was installed, so the updater refuses it"},
        {"version 0xFFFF", TestImage().Version(0xFFFF), uint8_t{1},
         "verdict: rejected: version 0xFFFF (shown as \"Invalid\") is what a card without firmware reports; no "
         "update could show that the image was installed, so the updater refuses it"},
        {"for another card", good, uint8_t{4},
         "verdict: rejected: the image is for card type 1 (MorvA7), not 4 (MorvB9)"},
        {"for an unknown card", good, UnknownCardType,
         "verdict: rejected: the image is for card type 1 (MorvA7), not " + std::to_string(UnknownCardType) +
             " (Morvane ?\?\?)"},
    };
    for (const Case& c : cases) {
        // In the first case the vector is empty and data() may be null, so InspectImage has to
        // cope with that pointer when the size is 0.
        Inspection inspection = InspectImage(c.image.data(), c.image.size(), c.cardType);
        EXPECT_FALSE(inspection.accepted) << c.what;
        EXPECT_EQ(LastLine(inspection.report), c.verdict) << c.what << "\n" << inspection.report;
    }
}

TEST(MvpkInspect, OddButAcceptedImagesGetNotes) {
    std::vector<uint8_t> bare = TestImage().Type(4).Version(0x0001).Reserved(7);
    // An empty block after totalLength: walked and sent all the same.
    std::vector<uint8_t> trailing = TestImage().Type(4).Version(0x0110).Blocks({10}).Trailing(24);
    std::vector<uint32_t> largestBlocks(62, 1024);  // the largest file the updater loads
    // One byte less than the refused size in the test above: 65536 - 24 - 64976 - 24 = 512 bytes
    // in the last block. Together the two tests fix both sides of the limit.
    largestBlocks.push_back(65536 - 24 - 62 * 1048 - 24);
    std::vector<uint8_t> largest = TestImage().Type(4).Version(0x0110).Blocks(largestBlocks);
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        // Pieces of text that must each occur somewhere in the report. For the trailing block the
        // numbers are 24 + 24 + 10 = 58 for the total length, and 58 + 24 = 82 where the walk
        // ends.
        std::vector<std::string> notes;
    } cases[] = {
        {"no blocks, version 0.0.1, reserved set",
         bare,
         {"  none: an update sends the start request and no block", "note: reserved is not 0"}},
        {"a block after totalLength",
         trailing,
         {"note: 24 bytes follow the total length; the updater walks them as blocks too",
          "note: the blocks end at 82, not at the total length 58"}},
        {"65536 bytes", largest, {"size: 65536 bytes\nfile: the updater loads it (at most 65536 bytes)\n"}},
    };
    for (const Case& c : cases) {
        Inspection inspection = InspectImage(c.image.data(), c.image.size(), uint8_t{4});
        EXPECT_TRUE(inspection.accepted) << c.what << "\n" << inspection.report;
        for (const std::string& note : c.notes) {
            EXPECT_NE(inspection.report.find(note), std::string::npos) << c.what << ": " << note << "\n"
                                                                       << inspection.report;
        }
    }
}

// Whatever the bytes, the tool agrees with the updater's own checks and reads
// nothing beyond them (AddressSanitizer watches every exact-size copy).
TEST(MvpkInspect, AgreesWithTheUpdaterOnMangledImages) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(PlaceholderImage(4, &good));
    // The seed is fixed and the standard defines the generator's sequence, so a round number in a
    // failure message leads back to the same mangled image.
    std::mt19937 random(20240601);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image = good;
        switch (random() % 4) {
            case 0:
                // Gives a size from 0 to 39 bytes above the original. Growth appends zero bytes,
                // which can read as an empty block once there are 24 of them, so a longer image is
                // not necessarily a bad one.
                image.resize(random() % (image.size() + 40));
                break;
            case 1:
                for (int i = 0; i < 4; ++i) image[random() % image.size()] = static_cast<uint8_t>(random());
                break;
            case 2:
                // Hits offsets 24, 1072 and so on up to 7360, where length fields lie as long as
                // the blocks before them hold 1024 bytes. The placeholder used must have at least
                // 7364 bytes for the last write to stay inside it; keep that in mind if its layout
                // changes.
                PutLe32(image, 24 + 1048 * (random() % 8), static_cast<uint32_t>(random()));
                break;
            case 3:
                // Picks a total length from 0 to one less than twice the image size, so the rounds
                // fall on both sides of the bytes present.
                PutLe32(image, 4, static_cast<uint32_t>(random() % (image.size() * 2)));
                break;
        }
        std::vector<uint8_t> exact(image);  // no spare capacity behind the bytes
        exact.shrink_to_fit();
        uint32_t size = static_cast<uint32_t>(exact.size());
        ImageHeader header;
        // The order matters: the header's card type is read only once CheckWholeImage has
        // succeeded and so may be relied on. The 7 must match the type passed to InspectImage
        // below, or the two answers would be about different cards.
        bool updaterSends = CheckWholeImage(exact.data(), size, &header) && header.cardType == 7;
        Inspection inspection = InspectImage(exact.data(), exact.size(), uint8_t{7});
        ASSERT_EQ(inspection.accepted, updaterSends) << "round " << round << "\n" << inspection.report;
        // Holds for rejected images too, down to an empty one. LastLine depends on this final
        // newline.
        ASSERT_EQ(inspection.report.back(), '\n');
    }
}

// The list mvpk prints is the one the build and its checks read: each line
// must be the image the tool writes for that id, header and blocks.
TEST(MvpkPlaceholders, AreTheImagesTheirListGives) {
    std::ostringstream out, err;
    ASSERT_EQ(RunMvpk({"placeholder", "--list"}, out, err), MvpkExit::ExitOk) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), PlaceholderList());
    std::istringstream lines(out.str());
    std::string line;
    // Counts the lines read, which makes it the id each line must carry: ids run from 1 without
    // gaps. After the loop it is the highest id listed, and the checks on the help text and on the
    // id beyond use it so.
    uint16_t id = 0;
    while (std::getline(lines, line)) {
        ++id;
        std::istringstream fields(line);
        unsigned listedId = 0, cardType = 0, size = 0;
        std::string version;
        fields >> listedId >> cardType >> version >> size;
        std::vector<uint32_t> lengths;
        // Reads block lengths until an extraction fails, as their number differs from line to
        // line. The eof check after it tells a line that simply ran out from one where something
        // other than a number stopped the reading.
        for (uint32_t length; fields >> length;) lengths.push_back(length);
        ASSERT_TRUE(fields.eof()) << line;
        EXPECT_EQ(listedId, id) << line;
        std::vector<uint8_t> image;
        ASSERT_TRUE(PlaceholderImage(id, &image)) << line;
        ImageHeader header;
        ASSERT_TRUE(ParseImageHeader(image.data(), static_cast<uint32_t>(image.size()), &header));
        EXPECT_EQ(header.cardType, cardType) << line;
        // Room for the 6 characters of "0x" and four digits, plus the terminating zero.
        char headerVersion[8];
        std::snprintf(headerVersion, sizeof headerVersion, "0x%04X", header.version);
        EXPECT_EQ(version, headerVersion) << line;
        EXPECT_EQ(header.reserved, 0);
        EXPECT_EQ(header.totalLength, size) << line;
        EXPECT_EQ(image.size(), size) << line;
        uint32_t offset = ImageHeaderSize, count = 0;
        ImageBlock block;
        // `offset` is both the position to read and the place where the next one is stored, so the
        // call itself advances the walk. A false return ends the loop whatever its cause;
        // comparing count and offset afterwards shows that the walk covered the listed blocks and
        // stopped exactly at the end.
        while (NextImageBlock(image.data(), size, offset, &block, &offset)) {
            ++count;
            EXPECT_TRUE(IsBlockSendable(block));
            // Has to be an ASSERT, since the next line indexes `lengths` with this count and an
            // extra block would read past its end.
            ASSERT_LE(count, lengths.size()) << line;
            EXPECT_EQ(block.length, lengths[count - 1]) << line;
            // Each block lies 0x400 above the one before, so block 5 is at 0x08002400 + 0x1000 =
            // 0x08003400.
            EXPECT_EQ(block.address, 0x08002400u + 0x400u * (count - 1));
        }
        EXPECT_EQ(count, lengths.size()) << line;
        EXPECT_EQ(offset, size) << line;
    }
    EXPECT_EQ(id, PlaceholderLayouts().size());
    std::ostringstream help;
    ASSERT_EQ(RunMvpk({"help"}, help, err), MvpkExit::ExitOk);
    // The upper bound in the help text is compared with the number of lines counted above, so
    // adding a placeholder without the help following suit fails here.
    EXPECT_NE(help.str().find("resource id ID (1 to " + std::to_string(id) + ")"), std::string::npos) << help.str();
    std::vector<uint8_t> beyond;
    EXPECT_FALSE(PlaceholderImage(static_cast<uint16_t>(id + 1), &beyond));
}

TEST(MvpkPlaceholders, AreEachTheirOwnAndTheSameEveryTime) {
    std::vector<uint8_t> image, again;
    EXPECT_FALSE(PlaceholderImage(5, &image));
    ASSERT_TRUE(PlaceholderImage(2, &image));
    ASSERT_TRUE(PlaceholderImage(2, &again));
    EXPECT_EQ(image, again);
    // `again` still holds image 2 at this point, so a call that returned true without writing its
    // output would fail the comparison below.
    ASSERT_TRUE(PlaceholderImage(3, &again));
    EXPECT_NE(image, again) << "each image has contents of its own";
}

TEST(MvpkPlaceholders, AreWhatTheBuildCarries) {
#ifndef MV_PLACEHOLDER_FIRMWARE
    // GTEST_SKIP returns from the test, so the check below does not run in such a build. It is
    // still compiled there, which keeps BuildCarriesPlaceholders in use in both configurations.
    GTEST_SKIP() << "this build carries other images";
#endif
    EXPECT_TRUE(BuildCarriesPlaceholders());
}

TEST(MvpkPack, CutsTheBinaryIntoBlocksAtRisingAddresses) {
    std::vector<uint8_t> binary(2500);
    // The pattern repeats every 256 bytes, which does not divide the block size of 1000. The
    // blocks therefore start with different values (0, 88 and 176), and a block swapped or copied
    // twice shows up when the contents are joined.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 7);
    PackOptions options;
    options.cardType = 9;
    options.version = 0x0203;
    options.startAddress = 0x20000000;
    options.blockSize = 1000;
    options.startData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    options.trailerFill = 0xEE;
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(PackImage(options, binary, &image, &error)) << error;

    // 2500 bytes in blocks of 1000 make three blocks, of 1000, 1000 and 500 bytes, each with 24
    // bytes around its content: 2596 bytes in total.
    ASSERT_EQ(image.size(), 24u + 3 * 24 + 2500);
    ImageHeader header;
    ASSERT_TRUE(ParseImageHeader(image.data(), static_cast<uint32_t>(image.size()), &header));
    EXPECT_EQ(header.totalLength, image.size());
    EXPECT_EQ(header.cardType, 9);
    EXPECT_EQ(header.version, 0x0203);
    EXPECT_EQ(header.startData[11], 12);
    std::vector<uint8_t> content;
    uint32_t offset = ImageHeaderSize, count = 0;
    ImageBlock block;
    while (NextImageBlock(image.data(), static_cast<uint32_t>(image.size()), offset, &block, &offset)) {
        // `count` is the number of blocks already seen, so it is raised only at the end of the
        // loop body. Addresses rise by the block size: 0x20000000, 0x200003E8, 0x200007D0.
        EXPECT_EQ(block.address, 0x20000000u + 1000 * count);
        EXPECT_EQ(block.length, count < 2 ? 1000u : 500u);
        content.insert(content.end(), block.content, block.content + block.length);
        EXPECT_EQ(std::vector<uint8_t>(block.trailer, block.trailer + 16), std::vector<uint8_t>(16, 0xEE));
        ++count;
    }
    EXPECT_EQ(content, binary);
    EXPECT_TRUE(InspectImage(image.data(), image.size(), uint8_t{9}).accepted);
}

TEST(MvpkPack, RefusesWhatCannotMakeAValidImage) {
    // In the address case the first block fills 0xFFFFFC00 to 0xFFFFFFFF, so the second would
    // start at 2^32, which the 32-bit field cannot hold. The size limit is met with one byte more
    // than 16 MiB.
    struct Case {
        uint32_t blockSize;
        uint32_t startAddress;
        size_t binarySize;
        std::string error;
    } cases[] = {
        {0, 0, 10, "block size 0 is not between 1 and 1024"},
        {1025, 0, 10, "block size 1025 is not between 1 and 1024"},
        {1024, 0xFFFFFC00, 2048, "the block addresses run past 0xFFFFFFFF"},
        {1024, 0, (16u << 20) + 1, "the binary has 16777217 bytes; at most 16777216 can be packed"},
    };
    for (const Case& c : cases) {
        PackOptions options;
        // A version that is accepted, so that the refusal comes from the value under test and not
        // from the version check.
        options.version = 0x0100;
        options.blockSize = c.blockSize;
        options.startAddress = c.startAddress;
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(PackImage(options, std::vector<uint8_t>(c.binarySize), &image, &error));
        EXPECT_EQ(error, c.error);
    }
    for (uint16_t version : {0x0000, 0xFFFF}) {
        PackOptions options;
        options.version = version;
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(PackImage(options, std::vector<uint8_t>(16), &image, &error));
        char number[8];
        std::snprintf(number, sizeof number, "0x%04X", version);
        EXPECT_EQ(error, "version " + std::string(number) +
                             " is the version a card without firmware reports: an update could never show that the "
                             "image was installed, so the updater refuses it");
    }
    PackOptions last;
    last.version = 0x0100;
    last.startAddress = 0xFFFFFC00;  // one block that ends exactly at the top
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(PackImage(last, std::vector<uint8_t>(1024), &image, &error)) << error;
    // `image` still holds the 1072 bytes packed just before, so the size of 24 also shows that
    // PackImage replaces its output instead of appending to it.
    EXPECT_TRUE(PackImage(last, {}, &image, &error)) << error;
    EXPECT_EQ(image.size(), 24u) << "an empty binary makes a bare header";
}

// Gives each test an empty folder of its own and runs the tool inside the test process, where its
// two output streams can be read. The folder bears the test's name, so tests of this fixture do
// not meet each other's files.
class MvpkCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = ::testing::TempDir() + "mvpk_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);  // whatever an earlier run left
        ASSERT_TRUE(std::filesystem::create_directories(folder));
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
    // can be read as soon as Write returns.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened yields an empty vector, not an error, so compare the result
    // with something known not to be empty.
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream file(Path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Empties both streams first, so `out` and `err` hold the text of the latest command only.
    // Look at them before the next Run.
    MvpkExit Run(std::vector<std::string> arguments) {
        out.str("");
        err.str("");
        return RunMvpk(arguments, out, err);
    }
    std::string folder;
    std::ostringstream out, err;
};

TEST_F(MvpkCommand, ExitCodesTellAcceptedRejectedAndUsage) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(PlaceholderImage(2, &image));  // card type 4
    Write("good.mvpk", image);
    Write("cut.mvpk", FirstBytes(image, 100));
    // 65537 - 24 - 1512 = 64001 bytes, which fill 62 blocks and leave 513 for a 63rd. The binary
    // is below 65536 by itself; it is the header and the block overhead that take the image over.
    Write("big.bin", std::vector<uint8_t>(65537 - 24 - 63 * 24));  // 63 blocks, one byte too many
    struct Case {
        std::vector<std::string> arguments;
        MvpkExit exitCode;
        // A part of the expected error text. An empty string is found in any text, so for such
        // cases it checks nothing.
        std::string inErr;
    } cases[] = {
        {{"inspect", Path("good.mvpk")}, MvpkExit::ExitOk, ""},
        {{"inspect", "--card-type", "4", Path("good.mvpk")}, MvpkExit::ExitOk, ""},
        {{"inspect", "--card-type", "0x6", Path("good.mvpk")}, MvpkExit::ExitRejected, ""},
        {{"inspect", Path("cut.mvpk")}, MvpkExit::ExitRejected, ""},
        {{"inspect", Path("missing.mvpk")}, MvpkExit::ExitUsage, "missing.mvpk: no such file"},
        {{"inspect", folder}, MvpkExit::ExitUsage, "not a regular file"},
        {{"inspect", "--card-type", "256", Path("good.mvpk")},
         MvpkExit::ExitUsage,
         "card type \"256\" is not a number"},
        {{"inspect", "--card-type", "4x", Path("good.mvpk")}, MvpkExit::ExitUsage, "card type \"4x\" is not a number"},
        {{"inspect", "--card-type"}, MvpkExit::ExitUsage, "--card-type needs a value"},
        {{"inspect", "--type", "4", Path("good.mvpk")}, MvpkExit::ExitUsage, "inspect has no option --type"},
        {{"inspect"}, MvpkExit::ExitUsage, "inspect takes one file"},
        {{}, MvpkExit::ExitUsage, "no command"},
        {{"unpack"}, MvpkExit::ExitUsage, "unknown command \"unpack\""},
        {{"placeholder", "0", Path("p.mvpk")}, MvpkExit::ExitUsage, "no placeholder image with id 0"},
        {{"placeholder", "--list", Path("p.mvpk")}, MvpkExit::ExitUsage, "placeholder has no options"},
        {{"placeholder", "1", folder + "/no/such/folder/p.mvpk"}, MvpkExit::ExitUsage, "cannot be written"},
        {{"pack", "--version", "1.2.3", Path("good.mvpk"), Path("x")},
         MvpkExit::ExitUsage,
         "needs --card-type and --version"},
        {{"pack", "--card-type", "1", "--version", "1.16.0", Path("good.mvpk"), Path("x")},
         MvpkExit::ExitUsage,
         "version \"1.16.0\""},
        {{"pack", "--card-type", "1", "--version", "1", "--start-data", "0011", Path("good.mvpk"), Path("x")},
         MvpkExit::ExitUsage,
         "start data \"0011\" is not 24 hex digits"},
        {{"pack", "--card-type", "1", "--version", "1", "--block-size", "2048", Path("good.mvpk"), Path("x")},
         MvpkExit::ExitUsage,
         "block size 2048 is not between 1 and 1024"},
        {{"inspect", "--card-type", "4", "--card-type", "4", Path("good.mvpk")},
         MvpkExit::ExitUsage,
         "--card-type is given twice"},
        {{"pack", "--card-type", "1", "--version", "1", "--version", "2", Path("good.mvpk"), Path("x")},
         MvpkExit::ExitUsage,
         "--version is given twice"},
        {{"pack", "--card-type", "1", "--version", "0", Path("good.mvpk"), Path("x")},
         MvpkExit::ExitUsage,
         "version 0x0000 is the version a card without firmware reports"},
        {{"pack", "--card-type", "1", "--version", "255.15.15", Path("good.mvpk"), Path("x")},
         MvpkExit::ExitUsage,
         "version 0xFFFF is the version a card without firmware reports"},
        {{"pack", "--card-type", "1", "--version", "1", Path("big.bin"), Path("x")},
         MvpkExit::ExitUsage,
         "the image would have 65537 bytes; the updater loads at most 65536 from a file"},
        {{"help"}, MvpkExit::ExitOk, ""},
    };
    for (const Case& c : cases) {
        std::string command = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(Run(c.arguments), c.exitCode) << command << "\n" << err.str();
        // "x" is the output named by the failing pack commands, so none of them may have created
        // it. A case that is meant to succeed needs another output name.
        EXPECT_FALSE(std::filesystem::exists(Path("x"))) << command;
        EXPECT_NE(err.str().find(c.inErr), std::string::npos) << command << "\n" << err.str();
        // Needed because the search above passes for an empty inErr whatever was printed. An image
        // that is rejected is a result and not an error, so the error stream stays empty for it as
        // well.
        if (c.exitCode != MvpkExit::ExitUsage) {
            EXPECT_EQ(err.str(), "") << command;
        }
    }
}

TEST_F(MvpkCommand, PackThenInspect) {
    Write("app.bin", std::vector<uint8_t>(1500, 0x42));
    ASSERT_EQ(
        Run({"pack", "--card-type", "5", "--version", "1.2.3", "--address", "0x08004000", "--block-size", "512",
             "--start-data", "000102030405060708090a0B", "--trailer-fill", "0xAA", Path("app.bin"), Path("app.mvpk")}),
        MvpkExit::ExitOk)
        << err.str();
    std::vector<uint8_t> image = Read("app.mvpk");
    // 1500 bytes in blocks of 512 make three blocks, of 512, 512 and 476 bytes, hence three times
    // 24 bytes of overhead.
    ASSERT_EQ(image.size(), 24u + 3 * 24 + 1500);
    // The version lies at bytes 10 and 11, low byte first: 1.2.3 becomes 0x0123, stored as 23 01.
    // Byte 23 is the last of the header and of the start data; its "0B" was given in mixed case
    // with the rest.
    EXPECT_EQ(image[10], 0x23);
    EXPECT_EQ(image[11], 0x01);
    EXPECT_EQ(image[23], 0x0B);

    ASSERT_EQ(Run({"inspect", "--card-type", "5", Path("app.mvpk")}), MvpkExit::ExitOk) << out.str();
    EXPECT_NE(out.str().find("card type    5 (Morv44X)"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("version      0x0123 (v1.2.3)"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("start data   00 01 02 03 04 05 06 07 08 09 0A 0B"), std::string::npos);
    // The third block starts at 24 + 2 * (24 + 512) = 1096, its address is 0x08004000 + 2 * 0x200,
    // and it holds the 476 bytes that remain.
    EXPECT_NE(out.str().find("     3  offset   1096  length    476  address 0x08004400  complete, sendable"),
              std::string::npos)
        << out.str();
}

TEST_F(MvpkCommand, PlaceholderWritesTheBuiltInImage) {
    ASSERT_EQ(Run({"placeholder", "4", Path("4.mvpk")}), MvpkExit::ExitOk) << err.str();
    std::vector<uint8_t> expected;
    ASSERT_TRUE(PlaceholderImage(4, &expected));
    EXPECT_EQ(Read("4.mvpk"), expected);
}

// A write that fails part way (here: the file size limit, as a full disk
// would) leaves the old output as it was and no temporary file beside it.
TEST_F(MvpkCommand, AFailedWriteLeavesTheOldOutputWhole) {
    std::vector<uint8_t> old;
    ASSERT_TRUE(PlaceholderImage(1, &old));
    Write("out.mvpk", old);
    // Makes an image of 20000 + 24 + 20 * 24 = 20504 bytes: far above the 4096 the child may
    // write, yet below the 65536 at which pack would refuse it before writing.
    Write("app.bin", std::vector<uint8_t>(20000, 0x42));
    const std::vector<std::vector<std::string>> commands = {
        {"pack", "--card-type", "1", "--version", "1.2.2", Path("app.bin"), Path("out.mvpk")},
        {"placeholder", "4", Path("out.mvpk")},
    };
    for (const auto& command : commands) {
        // The limit and the ignored signal belong to a process, and an unprivileged one cannot
        // raise its hard limit again. Setting them in a child leaves the parent free to write for
        // the rest of the test.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A write beyond the limit then fails with EFBIG instead of ending the process.
            signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limit. Both commands must produce more than 4096 bytes for the failure
            // to occur, which also holds for placeholder 4.
            rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Passes the tool's exit code to the parent. _exit leaves out the exit handlers and
            // the flushing of stdio buffers inherited from the parent, so the child neither
            // repeats test output nor goes on with the test run.
            _exit(static_cast<int>(Run(command)));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WEXITSTATUS has a meaning only for a child that exited by itself; one ended by a signal
        // stops the test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(MvpkExit::ExitUsage)) << command[0];
        EXPECT_EQ(Read("out.mvpk"), old) << command[0];
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives entries in no particular order, so the names are sorted
        // before the comparison. A temporary file left behind would appear as an extra name.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"app.bin", "out.mvpk"})) << command[0];
    }
    // Without the limit the new image replaces the old one, with the old one's mode.
    std::filesystem::permissions(Path("out.mvpk"), std::filesystem::perms(0640));
    ASSERT_EQ(Run({"placeholder", "4", Path("out.mvpk")}), MvpkExit::ExitOk) << err.str();
    std::vector<uint8_t> expected;
    ASSERT_TRUE(PlaceholderImage(4, &expected));
    EXPECT_EQ(Read("out.mvpk"), expected);
    // The unusual mode 0640 shows that the permissions were carried over to the new file and not
    // left at what its creation gave it.
    EXPECT_EQ(std::filesystem::status(Path("out.mvpk")).permissions(), std::filesystem::perms(0640));
}

}  // namespace
