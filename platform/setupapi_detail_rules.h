// SetupDiGetDeviceInterfaceDetailW's buffer rules, as SetupAPI keeps them,
// written once for every SetupAPI this project provides itself: the emulated
// one (emulator/usb/setupapi.cpp) and the test-double setupapi.dll of the
// end-to-end tests (tests/windows/e2e/bridge/setupapi_double.cpp). The double
// is built freestanding beside windows.h, so this names no platform constant
// and needs nothing but <stdint.h>; each user checks the error numbers
// against its own constants at compile time.
#pragma once

#include <stdint.h>

namespace setupapi_rules {

constexpr uint32_t InsufficientBufferError = 122;  // ERROR_INSUFFICIENT_BUFFER
constexpr uint32_t InvalidUserBufferError = 1784;  // ERROR_INVALID_USER_BUFFER

// The bytes a detail structure takes to carry a path of `pathUnits` UTF-16
// units and its terminator after the fixed part (`pathOffset` bytes).
constexpr uint32_t DetailBytesNeeded(uint32_t pathOffset, uint32_t pathUnits) {
    return pathOffset + (pathUnits + 1) * 2;
}

// The error a detail call on a valid interface fails with, 0 when the path is
// written. The size needed is reported whatever this says. Without a detail
// structure the caller is asking for the size, which it must do with a size
// of 0; with one, its cbSize must be the fixed part's size in this build
// (`fixedSize`) and the buffer must hold the path.
constexpr uint32_t DetailBufferError(bool detailGiven, uint32_t cbSize, uint32_t fixedSize, uint32_t detailSize,
                                     uint32_t needed) {
    if (!detailGiven) return detailSize == 0 ? InsufficientBufferError : InvalidUserBufferError;
    if (cbSize != fixedSize) return InvalidUserBufferError;
    if (detailSize < needed) return InsufficientBufferError;
    return 0;
}

}  // namespace setupapi_rules
