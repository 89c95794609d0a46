// WinUSB's failures as the card port reports them.
#pragma once

#include <cstdint>

#include "platform/error_code.h"

namespace winusb_port {

// GetLastError after a failed WinUsb_ControlTransfer: ErrorFromWin32, except
// that ERROR_GEN_FAILURE, which WinUSB gives for a stalled request, is the
// card refusing it.
ErrorCode ErrorFromWinUsb(uint32_t error);

}  // namespace winusb_port
