// The one way a test makes firmware image bytes: a well-formed image unless
// told otherwise, and every field free to be wrong.
//
//   TestImage()                                  a bare 24-byte header: type 1, v1.2.1,
//                                                start data A0 A1 ... AB, no blocks
//   TestImage().Type(4).Version(0x0110).Blocks({1024, 8})
//   TestImage().Magic("MVPK")                    a header no updater takes
//   TestImage().Blocks({16}).Trailing(1)         one byte after the last block
//
// The header's total length is the size of the header and blocks unless
// TotalLength gives another. Each block's content and trailer follow a
// pattern that differs from byte to byte and from block to block, so that a
// block sent from the wrong offset is told apart. A TestImage converts to its
// bytes wherever bytes are wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

inline void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

class TestImage {
  public:
    TestImage Type(uint8_t type) const { return With(&TestImage::cardType, type); }
    TestImage Version(uint16_t version) const { return With(&TestImage::version, version); }
    TestImage Reserved(uint8_t reserved) const { return With(&TestImage::reserved, reserved); }
    // Four characters, any of them wrong (a literal may hold a '\0').
    TestImage Magic(const char (&magic)[5]) const {
        TestImage image = *this;
        for (int i = 0; i < 4; ++i) image.magic[i] = static_cast<uint8_t>(magic[i]);
        return image;
    }

    // Blocks of these content lengths, after any already there, each at the
    // next 1 KiB of flash (the first at 0x08002400), as the built-in images
    // lay theirs out.
    TestImage Blocks(const std::vector<uint32_t>& lengths) const {
        TestImage image = *this;
        for (uint32_t length : lengths) {
            uint32_t address = 0x08002400 + 0x400 * static_cast<uint32_t>(image.blocks.size());
            image.blocks.push_back(Block{length, address});
        }
        return image;
    }
    // One block at an address of the test's choosing.
    TestImage BlockAt(uint32_t length, uint32_t address) const {
        TestImage image = *this;
        image.blocks.push_back(Block{length, address});
        return image;
    }

    // The header's total length, whatever the size.
    TestImage TotalLength(uint32_t length) const {
        return With(&TestImage::totalLength, std::optional<uint32_t>(length));
    }
    // Zero bytes after the end the total length gives (24 of them are an
    // empty block, fewer a block cut off).
    TestImage Trailing(size_t count) const { return With(&TestImage::trailing, count); }
    // The image ends `count` bytes into where its last block should end, and
    // its total length says so: a sound header over a block that is cut off.
    TestImage LastBlockCutShort(size_t count = 1) const { return With(&TestImage::cutShort, count); }
    // Only the first `size` bytes, the header as it was.
    TestImage CutTo(size_t size) const { return With(&TestImage::cutTo, std::optional<size_t>(size)); }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes(magic, magic + 4);
        bytes.resize(24);
        bytes[8] = cardType;
        bytes[9] = reserved;
        bytes[10] = static_cast<uint8_t>(version);
        bytes[11] = static_cast<uint8_t>(version >> 8);
        for (uint8_t i = 0; i < 12; ++i) bytes[12 + i] = static_cast<uint8_t>(0xA0 + i);
        for (size_t k = 0; k < blocks.size(); ++k) {
            const Block& block = blocks[k];
            size_t at = bytes.size();
            bytes.resize(at + 24 + block.length);
            PutLe32(bytes, at, block.length);
            PutLe32(bytes, at + 4, block.address);
            for (uint32_t i = 0; i < block.length + 16; ++i) {
                bytes[at + 8 + i] = static_cast<uint8_t>(i * 7 + block.length + k * 0x35);
            }
        }
        bytes.resize(bytes.size() - cutShort);
        PutLe32(bytes, 4, totalLength.value_or(static_cast<uint32_t>(bytes.size())));
        bytes.resize(bytes.size() + trailing, 0);
        if (cutTo) bytes.resize(*cutTo);
        return bytes;
    }
    operator std::vector<uint8_t>() const { return Bytes(); }
    size_t Size() const { return Bytes().size(); }

  private:
    struct Block {
        uint32_t length;
        uint32_t address;
    };

    template <typename Field, typename Value>
    TestImage With(Field TestImage::*field, Value value) const {
        TestImage image = *this;
        image.*field = value;
        return image;
    }

    uint8_t magic[4] = {'m', 'v', 'p', 'k'};
    uint8_t cardType = 1;
    uint8_t reserved = 0;
    uint16_t version = 0x0121;
    std::vector<Block> blocks;
    std::optional<uint32_t> totalLength;
    size_t trailing = 0;
    size_t cutShort = 0;
    std::optional<size_t> cutTo;
};
