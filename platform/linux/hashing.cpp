// SHA-256 over nettle, the distribution's small hashing library, in the
// shape of the CNG calls the program makes.
#include "platform/hashing.h"

#include <nettle/sha2.h>

#include <cstdlib>

namespace platform {
namespace {

// The one provider: SHA-256 has no state to keep between digests.
char provider;

// Only the address is compared and nothing is read through the handle, so null or a foreign value
// is simply refused.
bool IsProvider(Handle algorithm) { return algorithm == &provider; }

}  // namespace

NtStatus BCryptOpenAlgorithmProvider(Handle* algorithm, const char16_t* algorithmId, const char16_t* implementation,
                                     uint32_t flags) {
    const char16_t* expected = Sha256Algorithm;
    uint32_t i = 0;
    while (algorithmId != nullptr && expected[i] != 0 && algorithmId[i] == expected[i]) ++i;
    // The loop stops at the first difference or at the end of the expected name. Both texts must
    // end there, so a longer name that merely begins with the expected one is refused.
    bool sha256 = algorithmId != nullptr && expected[i] == 0 && algorithmId[i] == 0;
    if (!sha256 || implementation != nullptr || flags != 0 || algorithm == nullptr) return STATUS_NOT_FOUND;
    *algorithm = &provider;
    return STATUS_SUCCESS;
}

NtStatus BCryptCreateHash(Handle algorithm, Handle* hash, uint8_t* hashObject, uint32_t hashObjectSize, uint8_t*,
                          uint32_t secretSize, uint32_t) {
    // The context is allocated here, so a caller's own buffer is refused, and so is a secret,
    // since no keyed hash is made.
    if (!IsProvider(algorithm) || hash == nullptr || hashObject != nullptr || hashObjectSize != 0 || secretSize != 0) {
        return STATUS_INVALID_PARAMETER;
    }
    // The handle is the bare nettle context, without an Object header: it must be released with
    // BCryptDestroyHash, not CloseHandle.
    auto* context = static_cast<sha256_ctx*>(std::malloc(sizeof(sha256_ctx)));
    if (context == nullptr) return STATUS_NO_MEMORY;
    sha256_init(context);
    *hash = context;
    return STATUS_SUCCESS;
}

NtStatus BCryptHashData(Handle hash, const uint8_t* input, uint32_t inputSize, uint32_t) {
    if (hash == nullptr) return STATUS_INVALID_PARAMETER;
    // Successive calls continue one message, so its pieces must come in order.
    sha256_update(static_cast<sha256_ctx*>(hash), inputSize, input);
    return STATUS_SUCCESS;
}

NtStatus BCryptFinishHash(Handle hash, uint8_t* output, uint32_t outputSize, uint32_t) {
    if (hash == nullptr || outputSize != SHA256_DIGEST_SIZE) return STATUS_INVALID_PARAMETER;
    // nettle also resets the context after writing the digest, so the same handle can start
    // another message.
    sha256_digest(static_cast<sha256_ctx*>(hash), SHA256_DIGEST_SIZE, output);
    return STATUS_SUCCESS;
}

NtStatus BCryptDestroyHash(Handle hash) {
    std::free(hash);
    return STATUS_SUCCESS;
}

NtStatus BCryptCloseAlgorithmProvider(Handle algorithm, uint32_t) {
    return IsProvider(algorithm) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

}  // namespace platform
