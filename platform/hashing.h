// A digest of some bytes, through the calls of Windows' cryptography API
// (CNG): an algorithm provider, a hash object on it, the data, the digest.
// Each mirrors its call and returns its NTSTATUS, 0 for success. The program
// asks for SHA-256 alone.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace platform {

using NtStatus = int32_t;
constexpr NtStatus STATUS_SUCCESS = 0;
constexpr NtStatus STATUS_NOT_FOUND = static_cast<NtStatus>(0xC0000225u);
constexpr NtStatus STATUS_INVALID_PARAMETER = static_cast<NtStatus>(0xC000000Du);
constexpr NtStatus STATUS_NO_MEMORY = static_cast<NtStatus>(0xC0000017u);
constexpr NtStatus STATUS_BUFFER_TOO_SMALL = static_cast<NtStatus>(0xC0000023u);

// BCRYPT_SHA256_ALGORITHM.
constexpr const char16_t* Sha256Algorithm = u"SHA256";
constexpr uint32_t Sha256DigestSize = 32;

NtStatus BCryptOpenAlgorithmProvider(Handle* algorithm, const char16_t* algorithmId, const char16_t* implementation,
                                     uint32_t flags);
// With no hash object given (null, 0) the provider keeps its own.
NtStatus BCryptCreateHash(Handle algorithm, Handle* hash, uint8_t* hashObject, uint32_t hashObjectSize, uint8_t* secret,
                          uint32_t secretSize, uint32_t flags);
NtStatus BCryptHashData(Handle hash, const uint8_t* input, uint32_t inputSize, uint32_t flags);
NtStatus BCryptFinishHash(Handle hash, uint8_t* output, uint32_t outputSize, uint32_t flags);
NtStatus BCryptDestroyHash(Handle hash);
NtStatus BCryptCloseAlgorithmProvider(Handle algorithm, uint32_t flags);

}  // namespace platform
