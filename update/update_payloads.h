// The data stages of the start and block requests, built from an image.
#pragma once

#include <cstdint>

#include "firmware/image.h"
#include "usb/vendor_request.h"

// A block's data stage is the block as the image stores it, less its length
// field: the request's size and the image's layout must agree.
static_assert(BlockPayloadOverhead == BlockFramingSize - BlockLengthFieldSize);
constexpr uint32_t BlockPayloadCapacity = MaxBlockContent + BlockPayloadOverhead;  // 1,044
static_assert(BlockPayloadCapacity <= 0xFFFF, "a block's data stage fits the request's length field");

// The start request carries the tail of the image header.
constexpr uint32_t StartPayloadOffset = ImageHeaderSize - StartPayloadLength;

// The image's bytes 8 to 23 with the reserved byte (9) sent as 0. Only for an
// image that passed the header checks.
void BuildStartPayload(const uint8_t* image, uint8_t (&payload)[StartPayloadLength]);

// The block at `offset` as stored, without its length field: address,
// content, trailer. Only for a sendable block of `length` content bytes;
// gives the payload's length, length + BlockPayloadOverhead.
uint32_t BuildBlockPayload(const uint8_t* image, uint32_t offset, uint32_t length,
                           uint8_t (&payload)[BlockPayloadCapacity]);
