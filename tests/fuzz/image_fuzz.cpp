// Any bytes as a firmware image: the header checks, the block walk, the
// check of every block and the request payloads built from sendable blocks.
#include <cstring>

#include "firmware/image.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/image_walk.h"
#include "update/update_payloads.h"

namespace {

uint32_t Le32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;  // images are small; longer inputs only slow the search
    const uint32_t size32 = static_cast<uint32_t>(size);

    ImageHeader header;
    bool accepted = ParseImageHeader(data, size32, &header);
    bool wellFramed = size >= ImageHeaderSize && std::memcmp(data, "mvpk", 4) == 0 && Le32(data + 4) <= size32;
    FUZZ_CHECK(accepted == wellFramed);
    if (!accepted) return 0;
    FUZZ_CHECK(header.totalLength == Le32(data + 4));
    FUZZ_CHECK(header.cardType == data[8]);

    fuzz::Walk walk = fuzz::WalkImage(data, size32);
    if (!walk.allSendable) return 0;

    uint64_t covered = ImageHeaderSize;
    for (const ImageBlock& block : walk.blocks) covered += BlockFramingSize + uint64_t{block.length};
    FUZZ_CHECK(covered == size);

    uint8_t start[StartPayloadLength];
    BuildStartPayload(data, start);
    FUZZ_CHECK(start[0] == data[8] && start[1] == 0 && std::memcmp(start + 2, data + 10, 14) == 0);

    // The request area is exactly as large as the largest block needs.
    auto area = fuzz::ExactStorage<uint8_t>(BlockPayloadCapacity);
    auto& payload = *reinterpret_cast<uint8_t(*)[BlockPayloadCapacity]>(area.get());
    for (const ImageBlock& block : walk.blocks) {
        uint32_t length = BuildBlockPayload(data, block.offset, block.length, payload);
        FUZZ_CHECK(length == block.length + 20);
        FUZZ_CHECK(std::memcmp(payload, data + block.offset + 4, length) == 0);
    }
    return 0;
}
