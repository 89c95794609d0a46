#include "update/update_payloads.h"

void BuildStartPayload(const uint8_t* image, uint8_t (&payload)[StartPayloadSize]) {
    for (uint32_t i = 0; i < StartPayloadSize; ++i) payload[i] = image[8 + i];
    payload[1] = 0;  // the reserved byte is never forwarded
}

uint32_t BuildBlockPayload(const uint8_t* image, uint32_t offset, uint32_t length,
                           uint8_t (&payload)[BlockPayloadCapacity]) {
    uint32_t size = length + 20;
    const uint8_t* from = image + offset + 4;  // skip the length field
    for (uint32_t i = 0; i < size; ++i) payload[i] = from[i];
    return size;
}
