// The SHA-256 digest of an image, for the update history: it names the very
// bytes that were sent, whatever the file was called.
#pragma once

#include <cstdint>

#include "text/text_types.h"

constexpr uint32_t Sha256Size = 32;

// False when the platform's cryptography cannot give one (the history then
// says null); the digest is then all zero.
bool Sha256(const uint8_t* data, uint32_t size, uint8_t (&digest)[Sha256Size]);

// 64 lower-case hex digits.
void AppendSha256Hex(ByteBuffer& line, const uint8_t (&digest)[Sha256Size]);
