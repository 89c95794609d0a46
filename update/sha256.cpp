#include "update/sha256.h"

#include "platform/hashing.h"
#include "text/unicode.h"

bool Sha256(const uint8_t* data, uint32_t size, uint8_t (&digest)[Sha256Size]) {
    for (uint8_t& byte : digest) byte = 0;
    platform::Handle algorithm = nullptr;
    if (platform::BCryptOpenAlgorithmProvider(&algorithm, platform::Sha256Algorithm, nullptr, 0) !=
        platform::STATUS_SUCCESS) {
        return false;
    }
    // One digest per update: the provider is opened for it and let go, so
    // nothing of it stays between updates or needs closing at exit.
    platform::Handle hash = nullptr;
    bool ok = platform::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == platform::STATUS_SUCCESS;
    if (ok) {
        ok = platform::BCryptHashData(hash, data, size, 0) == platform::STATUS_SUCCESS &&
             platform::BCryptFinishHash(hash, digest, Sha256Size, 0) == platform::STATUS_SUCCESS;
        platform::BCryptDestroyHash(hash);
    }
    platform::BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) {
        for (uint8_t& byte : digest) byte = 0;
    }
    return ok;
}

void AppendSha256Hex(ByteBuffer& line, const uint8_t (&digest)[Sha256Size]) {
    constexpr char Hex[] = "0123456789abcdef";
    for (uint8_t byte : digest) {
        uint8_t pair[2] = {static_cast<uint8_t>(Hex[byte >> 4]), static_cast<uint8_t>(Hex[byte & 15])};
        Append(line, ByteSlice{pair, 2});
    }
}
