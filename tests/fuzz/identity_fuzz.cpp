// Any answer a card may send to the identity request, of any length: only
// the three forms fill the record, no byte past the answer is read, and a
// refused answer leaves the record exactly as it was.
#include <cstring>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "usb/identity.h"

namespace {

uint32_t Le(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

bool IsUpperHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

uint8_t HexValue(uint8_t c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The host offers 36 bytes; a longer answer is still only a length here.
    if (size > 64) return 0;
    fuzz::FuzzInput input(data, size);
    uint8_t fill = input.Byte();
    std::vector<uint8_t> bytes = input.Rest();
    auto answer = fuzz::ExactStorage<uint8_t>(bytes.size());
    if (!bytes.empty()) std::memcpy(answer.get(), bytes.data(), bytes.size());
    const uint32_t length = static_cast<uint32_t>(bytes.size());

    CardInfo before;
    std::memset(&before, fill, sizeof before);
    CardInfo info = before;
    bool decoded = DecodeIdentity(answer.get(), length, info);

    bool isForm = length == ShortIdentityLength || length == ExtendedIdentityLength || length == LongIdentityLength;
    FUZZ_CHECK(decoded == isForm);
    if (!decoded) {
        FUZZ_CHECK(std::memcmp(&info, &before, sizeof info) == 0);
        return 0;
    }
    const uint8_t* a = answer.get();
    FUZZ_CHECK(ModeByte(info.mode) == a[0] && info.cardType == a[1]);
    FUZZ_CHECK(info.deviceWord == Le(a + 2, 2) && info.firmwareVersion == Le(a + 4, 2));
    FUZZ_CHECK(info.deviceByte == a[6] && info.deviceLong == Le(a + 8, 4));
    FUZZ_CHECK(info.uniqueId[24] == 0);
    if (length == LongIdentityLength) {
        FUZZ_CHECK(info.longForm == 1 && info.serialNumber == 0 && info.hardwareRevision == 0);
        FUZZ_CHECK(info.extensionWord == before.extensionWord);
        FUZZ_CHECK(std::memcmp(info.uniqueId, a + 12, 24) == 0);
    } else {
        FUZZ_CHECK(info.longForm == 0 && info.hardwareRevision == a[7] && info.serialNumber == Le(a + 12, 4));
        FUZZ_CHECK(info.extensionWord == (length == ExtendedIdentityLength ? Le(a + 28, 2) : 0));
        for (int i = 0; i < 12; ++i) {
            uint8_t high = info.uniqueId[2 * i], low = info.uniqueId[2 * i + 1];
            FUZZ_CHECK(IsUpperHex(high) && IsUpperHex(low));
            FUZZ_CHECK((HexValue(high) << 4 | HexValue(low)) == a[16 + i]);
        }
    }
    return 0;
}
