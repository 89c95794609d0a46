/*
 * Takes code 31 out as a stall before the general Win32 mapping sees it.
 */
#include "platform/winusb/errors.h"

namespace winusb_port {

ErrorCode ErrorFromWinUsb(uint32_t error) {
    constexpr uint32_t ERROR_GEN_FAILURE = 31;
    if (error == ERROR_GEN_FAILURE) return ErrorCode::Stalled;
    return ErrorFromWin32(error);
}

}  // namespace winusb_port
