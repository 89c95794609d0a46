// The card port's link on Windows: the device interface path opened as a file
// for overlapped I/O, as WinUSB requires, and WinUSB over that file.
#include "platform/card_port.h"
#include "platform/kernel.h"
#include "platform/usb.h"
#include "platform/winusb/errors.h"

namespace platform {

void ReleaseLink(UsbLink& link) {
    // WinUSB goes before the file it was made from.
    if (IsValidHandle(link.usbHandle)) {
        WinUsb_Free(link.usbHandle);
        link.usbHandle = InvalidHandle();
    }
    if (IsValidHandle(link.fileHandle)) {
        CloseHandle(link.fileHandle);
        link.fileHandle = InvalidHandle();
    }
}

ErrorCode OpenPath(UsbLink& link, const char16_t* path) {
    ReleaseLink(link);
    link.fileHandle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (!IsValidHandle(link.fileHandle)) return ErrorFromWin32(GetLastError());
    return ErrorCode::Ok;
}

ErrorCode ClaimInterface(UsbLink& link) {
    if (!WinUsb_Initialize(link.fileHandle, &link.usbHandle)) return ErrorFromWin32(GetLastError());
    return ErrorCode::Ok;
}

ErrorCode SetTransferTimeout(UsbLink& link, uint32_t milliseconds) {
    if (!WinUsb_SetPipePolicy(link.usbHandle, 0, PIPE_TRANSFER_TIMEOUT, sizeof milliseconds, &milliseconds)) {
        return ErrorFromWin32(GetLastError());
    }
    return ErrorCode::Ok;
}

TransferResult ControlTransfer(UsbLink& link, const SetupPacket& setup, uint8_t* data) {
    uint32_t transferred = 0;
    if (WinUsb_ControlTransfer(link.usbHandle, setup, data, setup.length, &transferred, nullptr)) {
        return TransferResult{ErrorCode::Ok, transferred};
    }
    ErrorCode error = winusb_port::ErrorFromWinUsb(GetLastError());
    return TransferResult{error == ErrorCode::Ok ? ErrorCode::UnreportedFailure : error, transferred};
}

}  // namespace platform
