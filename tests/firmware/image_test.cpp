/*
 * Checks the image parser in two stages: the 24-byte header, then the chain of blocks behind it.
 * Header tests alter one or two fields and compare the verdict or the fields read. Block tests
 * start at the end of the header and feed each offset that NextImageBlock returns into the next
 * call, until it reports no further block. A block can be found yet be incomplete, or be complete
 * yet too long to send, and CheckImageBlocks passes an image only if all its blocks can be sent.
 */
#include "firmware/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/resources.h"
#include "tests/support/test_image.h"

namespace {

// Lets a failed comparison print the verdict's name instead of a bare number.
const char* Name(HeaderCheck check) {
    switch (check) {
        case HeaderCheck::Passed:
            return "Passed";
        case HeaderCheck::TooShort:
            return "TooShort";
        case HeaderCheck::WrongMagic:
            return "WrongMagic";
        case HeaderCheck::LongerThanSize:
            return "LongerThanSize";
    }
    return "?";
}

// Every test hands the parser a vector of exactly the image's size, so a read
// at or beyond the size lands in AddressSanitizer's red zone.
TEST(ImageHeader, ChecksRunInOrderAndTheFirstFailureRejects) {
    // 24 bytes of header, 4 of length, 4 of address, 8 of content and 16 of trailer. The
    // totalLength cases 55, 56 and 57 lie around this size.
    const TestImage block = TestImage().Blocks({8});  // 56 bytes
    // Cases with two faults pin the order of the checks: size, then magic, then totalLength. Only
    // a totalLength above the size is refused; smaller values pass, even 0.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        HeaderCheck expected;
    } cases[] = {
        {"a bare 24-byte header", TestImage(), HeaderCheck::Passed},
        {"23 bytes", TestImage().CutTo(23), HeaderCheck::TooShort},
        {"23 bytes with a wrong magic: length first", TestImage().Magic("MVPK").CutTo(23), HeaderCheck::TooShort},
        {"nothing", {}, HeaderCheck::TooShort},
        {"magic in upper case", TestImage().Magic("MVPK"), HeaderCheck::WrongMagic},
        {"one letter in upper case", TestImage().Magic("mvpK"), HeaderCheck::WrongMagic},
        {"magic with a 0", TestImage().Magic("mvp\0"), HeaderCheck::WrongMagic},
        {"wrong magic and too long: magic first", TestImage().Magic("Mvpk").TotalLength(1000), HeaderCheck::WrongMagic},
        {"totalLength one more than the size", block.TotalLength(57), HeaderCheck::LongerThanSize},
        {"totalLength all bits set", block.TotalLength(0xFFFFFFFF), HeaderCheck::LongerThanSize},
        {"totalLength equal to the size", block, HeaderCheck::Passed},
        {"totalLength one less than the size", block.TotalLength(55), HeaderCheck::Passed},
        {"totalLength 0", block.TotalLength(0), HeaderCheck::Passed},
    };
    for (const Case& c : cases) {
        ImageHeader header{};
        HeaderCheck check = CheckImageHeader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &header);
        EXPECT_STREQ(Name(check), Name(c.expected)) << c.what;
        // The yes-or-no form must agree with the detailed check: true for Passed and false for any
        // other verdict.
        EXPECT_EQ(ParseImageHeader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &header),
                  c.expected == HeaderCheck::Passed)
            << c.what;
    }
}

TEST(ImageHeader, FieldsAreReadLittleEndianFromAnyAlignment) {
    std::vector<uint8_t> image = TestImage().Type(7).Version(0x0121).Reserved(0x33);  // reserved: read, never tested
    // One byte in, so the 32-bit fields sit at odd addresses.
    std::vector<uint8_t> storage(1 + image.size());
    std::memcpy(storage.data() + 1, image.data(), image.size());
    // Writes totalLength, at offset 4 of the header, as bytes 18 00 00 00. Read in the wrong byte
    // order it would be 0x18000000, far above the size, and the header would be rejected.
    PutLe32(storage, 1 + 4, 0x00000018);

    ImageHeader header{};
    ASSERT_TRUE(ParseImageHeader(storage.data() + 1, static_cast<uint32_t>(image.size()), &header));
    EXPECT_EQ(std::memcmp(header.magic, "mvpk", 4), 0);
    EXPECT_EQ(header.totalLength, 24u);
    EXPECT_EQ(header.cardType, 7);
    EXPECT_EQ(header.reserved, 0x33);
    EXPECT_EQ(header.version, 0x0121);
    // The twelve bytes that end the header, at offsets 12 to 23, hold 0xA0 to 0xAB, so a field
    // read at a shifted offset shows up.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(header.startData[i], 0xA0 + i);
}

TEST(ImageHeader, ARejectedHeaderIsNotWritten) {
    // One more than the 24 bytes passed in. Size and magic are fine, so the rejection comes from
    // the last check, after the other fields could already have been copied.
    std::vector<uint8_t> image = TestImage().TotalLength(25);
    ImageHeader header;
    // A pattern unlike the image's own values: had the parser written before rejecting,
    // totalLength would read 25 and not 0xCCCCCCCC.
    std::memset(&header, 0xCC, sizeof header);
    EXPECT_FALSE(ParseImageHeader(image.data(), 24, &header));
    EXPECT_EQ(header.cardType, 0xCC);
    EXPECT_EQ(header.totalLength, 0xCCCCCCCCu);
}

TEST(ImageHeader, TheCardTypeDecidesAndTheVersionDoesNot) {
    ImageHeader header{};
    std::vector<uint8_t> image = TestImage().Type(4).Version(0x0110);
    ASSERT_TRUE(ParseImageHeader(image.data(), 24, &header));
    // The card's firmware version plays no part: older, equal, newer all fit.
    EXPECT_TRUE(ImageFitsCard(header, 4));
    EXPECT_FALSE(ImageFitsCard(header, 6));
    // Type 0 is compared like any other number; it does not stand for "any card".
    EXPECT_FALSE(ImageFitsCard(header, 0));
}

struct Walk {
    std::vector<ImageBlock> blocks;
    uint32_t end = 0;  // the offset at which the walk stopped
};

// Collects blocks from the end of the header until NextImageBlock returns false. The same variable
// is the offset read and the one written, so each call continues where the last block ended.
Walk WalkBlocks(const std::vector<uint8_t>& image) {
    Walk walk;
    uint32_t size = static_cast<uint32_t>(image.size());
    uint32_t offset = ImageHeaderSize;
    ImageBlock block;
    while (NextImageBlock(image.data(), size, offset, &block, &offset)) {
        walk.blocks.push_back(block);
        // A step that advances uses up at least one byte, so more blocks than bytes means the
        // offset is stuck. Without this the test would loop and fill memory.
        if (walk.blocks.size() > size) break;  // a walk that does not advance
    }
    walk.end = offset;
    return walk;
}

TEST(ImageBlocks, TheBuiltInTypeOneImageHasFiveBlocksEndingAtItsSize) {
    std::vector<std::vector<uint8_t>> images = emulator::BuiltInImages();
    ASSERT_FALSE(images.empty());
    const std::vector<uint8_t>& image = images[0];
    ImageHeader header{};
    ASSERT_TRUE(ParseImageHeader(image.data(), static_cast<uint32_t>(image.size()), &header));
    if (header.cardType != 1 || image.size() != 5004) GTEST_SKIP() << "this build carries other images";

    Walk walk = WalkBlocks(image);
    // Each step is 8 + 1,024 + 16 = 1,048 bytes, so 24 is followed by 1,072. The last block ends
    // at 4,216 + 24 + 764 = 5,004.
    const uint32_t offsets[] = {24, 1072, 2120, 3168, 4216};
    const uint32_t lengths[] = {1024, 1024, 1024, 1024, 764};
    ASSERT_EQ(walk.blocks.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const ImageBlock& block = walk.blocks[i];
        EXPECT_EQ(block.offset, offsets[i]);
        EXPECT_EQ(block.length, lengths[i]);
        // Addresses advance by the 1,024 content bytes only, without the 24 bytes around them, so
        // the contents join up. The fifth block goes to 0x08003400.
        EXPECT_EQ(block.address, 0x08002400u + 0x400u * i);
        EXPECT_TRUE(IsBlockSendable(block));
        EXPECT_EQ(block.content, image.data() + offsets[i] + 8);
        EXPECT_EQ(block.trailer, block.content + lengths[i]);
    }
    EXPECT_EQ(walk.end, 5004u);
    EXPECT_TRUE(CheckImageBlocks(image.data(), 5004));
}

TEST(ImageBlocks, ZeroLengthBlocksTakeTwentyFourBytesEach) {
    std::vector<uint8_t> image = TestImage().BlockAt(0, 0x100).BlockAt(0, 0x200);
    Walk walk = WalkBlocks(image);
    ASSERT_EQ(walk.blocks.size(), 2u);
    EXPECT_EQ(walk.blocks[0].offset, 24u);
    EXPECT_EQ(walk.blocks[1].offset, 48u);
    EXPECT_EQ(walk.blocks[1].address, 0x200u);
    // Having no content does not make a block unsendable; only the upper limit on length counts.
    EXPECT_TRUE(IsBlockSendable(walk.blocks[1]));
    EXPECT_EQ(walk.end, 72u);
}

TEST(ImageBlocks, ABareHeaderHasNoBlocks) {
    std::vector<uint8_t> image = TestImage();
    ImageBlock block;
    uint32_t next = 0;
    EXPECT_FALSE(NextImageBlock(image.data(), 24, 24, &block, &next));
    // With no block to object to, the check passes.
    EXPECT_TRUE(CheckImageBlocks(image.data(), 24));
}

TEST(ImageBlocks, TheWalkGoesOnPastTotalLengthToTheSize) {
    // The image is 24 + 28 = 52 bytes long, but totalLength claims 24. The block is still found
    // because the walk is bounded by the size argument.
    std::vector<uint8_t> image = TestImage().Blocks({4}).TotalLength(24);
    Walk walk = WalkBlocks(image);
    ASSERT_EQ(walk.blocks.size(), 1u);
    EXPECT_EQ(walk.blocks[0].length, 4u);
    EXPECT_EQ(walk.end, image.size());
}

// One block at offset 24, followed by `left` bytes in all (the block's own
// included), of which the first four give its length.
TEST(ImageBlocks, ABlockIsCompleteOnlyWhenAllItsBytesArePresent) {
    struct Case {
        const char* what;
        uint32_t left;
        // The last two cases guard against 32-bit overflow. 48 + 0xFFFFFFFF wraps to 47, which
        // seems to fit into 124 bytes, and 48 + 0xFFFFFFE8 wraps to 24, the block's own offset,
        // where a walk would never end.
        uint32_t length;
        bool complete;
        bool sendable;
    } cases[] = {
        {"3 bytes: its length field is cut off", 3, 0, false, false},
        {"7 bytes: its address is cut off", 7, 0, false, false},
        {"23 bytes, length 0", 23, 0, false, false},
        {"24 bytes, length 0", 24, 0, true, true},
        {"one byte short", 24 + 99, 100, false, false},
        {"exactly its bytes", 24 + 100, 100, true, true},
        {"1,024 content bytes", 24 + 1024, 1024, true, true},
        {"1,025 content bytes: complete, too long to send", 24 + 1025, 1025, true, false},
        {"offset + 24 + length wraps to 47", 100, 0xFFFFFFFF, false, false},
        {"offset + 24 + length wraps back to the offset", 100, 0xFFFFFFE8, false, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = TestImage();
        image.resize(24 + c.left, 0x11);
        if (c.left >= 4) PutLe32(image, 24, c.length);
        uint32_t size = static_cast<uint32_t>(image.size());
        ImageBlock block;
        uint32_t next = 0;
        // A cut-off block is still returned as found. Callers must test IsBlockComplete before
        // they touch its content.
        ASSERT_TRUE(NextImageBlock(image.data(), size, 24, &block, &next)) << c.what;
        EXPECT_EQ(block.offset, 24u) << c.what;
        // Length and address take 8 bytes together; with fewer present the length is given as 0.
        EXPECT_EQ(block.length, c.left >= 8 ? c.length : 0) << c.what;
        EXPECT_EQ(IsBlockComplete(block), c.complete) << c.what;
        EXPECT_EQ(IsBlockSendable(block), c.sendable) << c.what;
        // A block that is not complete offers nothing to read and ends the walk.
        if (!c.complete) {
            EXPECT_EQ(block.content, nullptr) << c.what;
            EXPECT_EQ(block.trailer, nullptr) << c.what;
        }
        // A complete block of 100 bytes ends at 148. An incomplete one moves the offset to the
        // size, so the following call finds nothing.
        EXPECT_EQ(next, c.complete ? 24 + 24 + c.length : size) << c.what;
        // The image holds just this one block, so the check of the whole must give the same answer
        // as the block itself.
        EXPECT_EQ(CheckImageBlocks(image.data(), size), c.sendable) << c.what;
    }
}

TEST(ImageBlocks, NoBlockStartsAtOrBeyondTheSize) {
    std::vector<uint8_t> image = TestImage().Blocks({8});
    uint32_t size = static_cast<uint32_t>(image.size());
    ImageBlock block;
    uint32_t next = 0;
    for (uint32_t offset : {size, size + 1, 0xFFFFFFFFu}) {
        EXPECT_FALSE(NextImageBlock(image.data(), size, offset, &block, &next)) << offset;
    }
    // With size 0 the answer must come from the size alone, as there is no data to read.
    EXPECT_FALSE(NextImageBlock(nullptr, 0, 0, &block, &next));
}

TEST(ImageBlocks, OneBadBlockAnywhereFailsTheCheck) {
    // Bytes after totalLength are walked too.
    auto image = [](std::vector<uint32_t> lengths, size_t trailing) {
        // Trailing bytes come after the built blocks. 24 zero bytes read as a block of length 0
        // and pass, while a single byte is a block cut off in its length field.
        return TestImage().Blocks(lengths).Trailing(trailing);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool passes;
    } cases[] = {
        {"well-formed", image({1024, 1024, 10}, 0), true},
        {"a long block in the middle", image({1024, 1025, 10}, 0), false},
        {"a long block last", image({10, 2000}, 0), false},
        {"one byte after totalLength", image({1024, 10}, 1), false},
        {"a zero block after totalLength", image({1024, 10}, 24), true},
        {"the last block cut short", image({1024, 1024}, 0).CutTo(24 + 1048 + 1047), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckImageBlocks(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.passes) << c.what;
    }
}

}  // namespace
