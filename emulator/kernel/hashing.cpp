// The cryptography provider, SHA-256 only, over the system's nettle: the
// emulator answers as CNG does, and can be without it (FailHashing).
#include <nettle/sha2.h>

#include <atomic>
#include <memory>

#include "emulator/internal.h"
#include "emulator/kernel/kernel.h"
#include "platform/hashing.h"

namespace emulator {
namespace {

// Serves SHA-256 hashing as a series of calls: open the provider, create a hash from it, feed it
// data in pieces, finish it, then destroy the hash and close the provider. Both kinds of object
// live in the shared handle table, and a typed lookup refuses a handle of the other kind. Each
// BCrypt call logs its outcome before acting on it and reports failure by its status alone,
// leaving the last error as it was.
std::atomic<bool> hashingFails{false};

struct Algorithm : internal::Object {
    const char* Kind() const override { return "hash algorithm"; }
};

struct Hash : internal::Object {
    sha256_ctx context;
    const char* Kind() const override { return "hash"; }
};

// Initialising this constant is what registers the hook, so that a failure switched on in one test
// ends at the next Reset.
const int registered = [] {
    OnReset([] { hashingFails = false; });
    return 0;
}();

}  // namespace

void FailHashing(bool fails) { hashingFails = fails; }

}  // namespace emulator

namespace platform {

NtStatus BCryptOpenAlgorithmProvider(Handle* algorithm, const char16_t* algorithmId, const char16_t* implementation,
                                     uint32_t flags) {
    std::u16string id = algorithmId != nullptr ? algorithmId : u"";
    bool known = id == Sha256Algorithm && implementation == nullptr && flags == 0;
    bool ok = known && !emulator::hashingFails.load();
    emulator::Record(emulator::Call{"BCryptOpenAlgorithmProvider", id, {}, 0, flags, ok, 0});
    // A well-formed request gets STATUS_NOT_FOUND while hashing is switched off; a wrong id, a
    // named implementation or non-zero flags get STATUS_INVALID_PARAMETER either way.
    if (!ok) return known ? STATUS_NOT_FOUND : STATUS_INVALID_PARAMETER;
    *algorithm = emulator::internal::AddHandle(std::make_shared<emulator::Algorithm>());
    return STATUS_SUCCESS;
}

NtStatus BCryptCreateHash(Handle algorithm, Handle* hash, uint8_t* hashObject, uint32_t hashObjectSize, uint8_t* secret,
                          uint32_t secretSize, uint32_t flags) {
    bool ok = emulator::internal::FindHandleAs<emulator::Algorithm>(algorithm) != nullptr && hashObject == nullptr &&
              hashObjectSize == 0 && secret == nullptr && secretSize == 0 && flags == 0;
    emulator::Record(emulator::Call{"BCryptCreateHash", {}, {}, reinterpret_cast<uintptr_t>(algorithm), 0, ok, 0});
    if (!ok) return STATUS_INVALID_PARAMETER;
    // The hash keeps no tie to its algorithm, so it goes on working after the provider's handle is
    // closed.
    auto object = std::make_shared<emulator::Hash>();
    sha256_init(&object->context);
    *hash = emulator::internal::AddHandle(object);
    return STATUS_SUCCESS;
}

NtStatus BCryptHashData(Handle hash, const uint8_t* input, uint32_t inputSize, uint32_t flags) {
    auto object = emulator::internal::FindHandleAs<emulator::Hash>(hash);
    // A null input is accepted only with size 0, which leaves the digest unchanged.
    bool ok = object != nullptr && flags == 0 && (input != nullptr || inputSize == 0);
    emulator::Record(emulator::Call{"BCryptHashData", {}, {}, reinterpret_cast<uintptr_t>(hash), inputSize, ok, 0});
    if (!ok) return STATUS_INVALID_PARAMETER;
    sha256_update(&object->context, inputSize, input);
    return STATUS_SUCCESS;
}

NtStatus BCryptFinishHash(Handle hash, uint8_t* output, uint32_t outputSize, uint32_t flags) {
    auto object = emulator::internal::FindHandleAs<emulator::Hash>(hash);
    // The size must match exactly; a larger buffer is refused too.
    bool ok = object != nullptr && flags == 0 && outputSize == Sha256DigestSize;
    emulator::Record(emulator::Call{"BCryptFinishHash", {}, {}, reinterpret_cast<uintptr_t>(hash), outputSize, ok, 0});
    if (!ok) return STATUS_INVALID_PARAMETER;
    // Nettle also resets the context here, so data fed to this handle afterwards starts a new
    // message. The handle itself stays until BCryptDestroyHash.
    sha256_digest(&object->context, SHA256_DIGEST_SIZE, output);
    return STATUS_SUCCESS;
}

NtStatus BCryptDestroyHash(Handle hash) {
    // The kind is checked first because RemoveHandle would release an object of any kind.
    bool ok =
        emulator::internal::FindHandleAs<emulator::Hash>(hash) != nullptr && emulator::internal::RemoveHandle(hash);
    emulator::Record(emulator::Call{"BCryptDestroyHash", {}, {}, reinterpret_cast<uintptr_t>(hash), 0, ok, 0});
    return ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NtStatus BCryptCloseAlgorithmProvider(Handle algorithm, uint32_t) {
    bool ok = emulator::internal::FindHandleAs<emulator::Algorithm>(algorithm) != nullptr &&
              emulator::internal::RemoveHandle(algorithm);
    emulator::Record(
        emulator::Call{"BCryptCloseAlgorithmProvider", {}, {}, reinterpret_cast<uintptr_t>(algorithm), 0, ok, 0});
    return ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

}  // namespace platform
