/*
 * Copies the two data stages out of the image into buffers the caller provides.
 */
#include "update/update_payloads.h"

void BuildStartPayload(const uint8_t* image, uint8_t (&payload)[StartPayloadLength]) {
    for (uint32_t i = 0; i < StartPayloadLength; ++i) payload[i] = image[StartPayloadOffset + i];
    payload[1] = 0;  // the reserved byte is never forwarded
}

uint32_t BuildBlockPayload(const uint8_t* image, uint32_t offset, uint32_t length,
                           uint8_t (&payload)[BlockPayloadCapacity]) {
    // No bound is tested here: a length above MaxBlockContent would write past the end of payload.
    uint32_t size = length + BlockPayloadOverhead;
    const uint8_t* from = image + offset + BlockLengthFieldSize;
    for (uint32_t i = 0; i < size; ++i) payload[i] = from[i];
    return size;
}
