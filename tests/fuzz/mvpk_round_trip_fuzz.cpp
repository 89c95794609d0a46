// Any options and binary through `mvpk pack` and back through `mvpk inspect`,
// as a user runs them: the options written as text (decimal or hexadecimal,
// the version as a number or major.minor.patch). pack succeeds exactly when
// the options can make an image the updater loads from a file, and writes
// exactly the header and blocks the options ask for: the binary, cut at the
// block size, at rising addresses, each with the trailer fill. inspect then
// accepts it for its own card type (inspect_fuzz holds it to refusing any
// other).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/image.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/mvpk_fuzz_folder.h"
#include "tools/mvpk/pack.h"

namespace {

std::string Number(uint64_t value, bool hex) {
    char text[32];
    std::snprintf(text, sizeof text, hex ? "0x%llX" : "%llu", static_cast<unsigned long long>(value));
    return text;
}

// `length` bytes of the pattern over and over (of 0 when it is empty), in
// `out`'s storage: the copies double, so a byte-long pattern takes a few
// copies, not 60,000.
FUZZ_UNTRACED void Repeat(const std::vector<uint8_t>& pattern, uint32_t length, std::vector<uint8_t>* out) {
    out->resize(length);
    if (pattern.empty()) {
        std::fill(out->begin(), out->end(), 0);
        return;
    }
    size_t filled = std::min<size_t>(pattern.size(), length);
    std::copy_n(pattern.begin(), filled, out->begin());
    while (filled < length) {
        size_t more = std::min<size_t>(filled, length - filled);
        std::copy_n(out->begin(), more, out->begin() + filled);
        filled += more;
    }
}

// The image is the header of the options, then the binary as it was cut,
// every byte of it: nothing else is in the file.
FUZZ_UNTRACED void CheckImage(const PackOptions& options, const std::vector<uint8_t>& binary,
                              const std::vector<uint8_t>& packed, uint64_t blocks) {
    const uint8_t* image = packed.data();
    const uint32_t imageSize = static_cast<uint32_t>(packed.size());
    ImageHeader header;
    FUZZ_CHECK(ParseImageHeader(image, imageSize, &header) && header.totalLength == imageSize);
    FUZZ_CHECK(header.cardType == options.cardType && header.version == options.version && header.reserved == 0);
    FUZZ_CHECK(std::equal(options.startData.begin(), options.startData.end(), header.startData));
    uint64_t index = 0;
    ImageBlock block;
    for (uint32_t offset = ImageHeaderSize; NextImageBlock(image, imageSize, offset, &block, &offset); ++index) {
        FUZZ_CHECK(IsBlockSendable(block));
        uint64_t begin = index * options.blockSize;
        FUZZ_CHECK(begin < binary.size());
        FUZZ_CHECK(block.length == std::min<uint64_t>(options.blockSize, binary.size() - begin));
        FUZZ_CHECK(block.address == options.startAddress + index * options.blockSize);
        FUZZ_CHECK(std::equal(block.content, block.content + block.length, binary.begin() + begin));
        for (uint32_t i = 0; i < BlockTrailerSize; ++i) FUZZ_CHECK(block.trailer[i] == options.trailerFill);
    }
    FUZZ_CHECK(index == blocks);
    FUZZ_CHECK(ImageHeaderSize + blocks * BlockFramingSize + binary.size() == imageSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static fuzz::MvpkFolder folder;
    fuzz::FuzzInput input(data, size);
    uint8_t style = input.Byte();
    PackOptions options;
    options.cardType = input.Byte();
    options.version = input.Unit();
    options.startAddress = static_cast<uint32_t>(input.Unit()) << 16 | input.Unit();
    options.blockSize = input.Below(1100);  // 0 and beyond 1,024 included
    for (uint8_t& byte : options.startData) byte = input.Byte();
    options.trailerFill = input.Byte();
    // Around the largest file, where one byte more is refused.
    bool large = (style & 0xC0) == 0xC0;
    uint32_t length = large ? 60000 + input.Below(6000) : 0;
    std::vector<uint8_t> rest = input.Rest();
    static std::vector<uint8_t> binary;  // one buffer for every run: the large ones are 60 KB
    if (large) {
        Repeat(rest, length, &binary);
    } else {
        binary.assign(rest.begin(), rest.end());
    }

    uint64_t blocks = options.blockSize == 0 ? 0 : (binary.size() + options.blockSize - 1) / options.blockSize;
    bool packs = options.blockSize >= 1 && options.blockSize <= MaxBlockContent &&
                 (blocks == 0 || options.startAddress + uint64_t{options.blockSize} * (blocks - 1) <= 0xFFFFFFFFu) &&
                 ImageHeaderSize + blocks * BlockFramingSize + binary.size() <= 65536 && options.version != 0 &&
                 options.version != 0xFFFF;

    std::string startData;
    for (uint8_t byte : options.startData) {
        char hex[3];
        std::snprintf(hex, sizeof hex, style & 1 ? "%02x" : "%02X", byte);
        startData += hex;
    }
    std::string version = style & 2 ? Number(options.version, style & 4)
                                    : std::to_string(options.version >> 8) + "." +
                                          std::to_string(options.version >> 4 & 0xF) + "." +
                                          std::to_string(options.version & 0xF);
    const std::pair<const char*, std::string> named[] = {
        {"--card-type", Number(options.cardType, style & 8)},
        {"--version", version},
        {"--address", Number(options.startAddress, style & 16)},
        {"--block-size", Number(options.blockSize, style & 32)},
        {"--start-data", startData},
        {"--trailer-fill", Number(options.trailerFill, style & 64)},
    };
    std::vector<std::string> pack = {"pack"};
    for (const auto& [name, value] : named) pack.insert(pack.end(), {name, value});
    pack.insert(pack.end(), {"app.bin", "app.mvpk"});
    folder.Reset({{"app.bin", binary}});
    static std::string out, err;  // kept from run to run, as the reports are long
    int code = folder.Run(pack, &out, &err);
    FUZZ_CHECK(code == (packs ? 0 : 2));
    // Nothing beside the binary but the image, when there is one: no
    // temporary file left, no output from a refusal.
    size_t files = folder.Names().size();
    if (!packs) {
        FUZZ_CHECK(files == 1 && err.rfind("mvpk: ", 0) == 0);
        return 0;
    }
    static std::vector<uint8_t> image;  // the buffer kept from run to run
    FUZZ_CHECK(files == 2 && folder.Read("app.mvpk", &image));

    const std::string own = Number(options.cardType, false);
    FUZZ_CHECK(folder.Run({"inspect", "--card-type", own, "app.mvpk"}, &out, &err) == 0);
    char versionLine[64];
    std::snprintf(versionLine, sizeof versionLine, "\n  version      0x%04X (", options.version);
    FUZZ_CHECK(out.find(versionLine) != std::string::npos);
    FUZZ_CHECK(out.find("\n  card type    " + own + " (") != std::string::npos);

    CheckImage(options, binary, image, blocks);
    return 0;
}
