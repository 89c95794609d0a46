// libFuzzer target: any bytes through the inspection. The verdict must match
// the updater's own checks, and nothing may be read beyond the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "firmware/image.h"
#include "tools/mvpk/inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t cardType = size > 8 ? data[8] : 0;
    Inspection inspection = InspectImage(data, size, cardType);
    ImageHeader header;
    uint32_t size32 = static_cast<uint32_t>(size);
    bool sends = ParseImageHeader(data, size32, &header) && CheckImageBlocks(data, size32);
    if (inspection.accepted != sends || inspection.report.empty() || inspection.report.back() != '\n') abort();
    return 0;
}
