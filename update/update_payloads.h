// The data stages of the start and block requests, built from an image.
#pragma once

#include <cstdint>

#include "firmware/image.h"

constexpr uint32_t StartPayloadSize = 16;
constexpr uint32_t BlockPayloadCapacity = 4 + MaxBlockContent + 16;  // 1,044

// The image's bytes 8 to 23 with the reserved byte (9) sent as 0. Only for an
// image that passed the header checks.
void BuildStartPayload(const uint8_t* image, uint8_t (&payload)[StartPayloadSize]);

// The block at `offset` as stored, without its length field: address,
// content, trailer. Only for a sendable block of `length` content bytes;
// gives the payload's length, length + 20.
uint32_t BuildBlockPayload(const uint8_t* image, uint32_t offset, uint32_t length,
                           uint8_t (&payload)[BlockPayloadCapacity]);
