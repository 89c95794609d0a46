#include "usb/card_session.h"

#include "platform/kernel.h"
#include "platform/usb.h"
#include "usb/vendor_request.h"

void ReleaseLink(UsbLink& link) {
    if (platform::IsValidHandle(link.usbHandle)) {
        platform::WinUsb_Free(link.usbHandle);
        link.usbHandle = platform::InvalidHandle();
    }
    if (platform::IsValidHandle(link.fileHandle)) {
        platform::CloseHandle(link.fileHandle);
        link.fileHandle = platform::InvalidHandle();
    }
}

ErrorCode OpenPath(UsbLink& link, const char16_t* path) {
    ReleaseLink(link);
    link.fileHandle = platform::CreateFileW(path, platform::GENERIC_READ | platform::GENERIC_WRITE,
                                            platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, nullptr,
                                            platform::OPEN_EXISTING, platform::FILE_FLAG_OVERLAPPED, nullptr);
    if (!platform::IsValidHandle(link.fileHandle)) return ErrorFromWin32(platform::GetLastError());
    return Ok;
}

TransferResult ControlTransfer(UsbLink& link, uint8_t direction, uint8_t requestType, uint8_t recipient,
                               uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, uint32_t length) {
    if (!platform::IsValidHandle(link.usbHandle)) return TransferResult{static_cast<uint32_t>(NotOpen), 0};
    bool bufferGiven = buffer != nullptr;
    if (bufferGiven != (length != 0) || length > 0xFFFF) {
        return TransferResult{static_cast<uint32_t>(InvalidArgument), 0};
    }
    platform::SetupPacket packet{static_cast<uint8_t>(direction | requestType | recipient), request, value, index,
                                 static_cast<uint16_t>(length)};
    uint32_t transferred = 0;
    if (!platform::WinUsb_ControlTransfer(link.usbHandle, packet, buffer, length, &transferred, nullptr)) {
        return TransferResult{static_cast<uint32_t>(ErrorFromWin32(platform::GetLastError())), 0};
    }
    return TransferResult{transferred, 1};
}

CardSession::~CardSession() { Close(*this); }

ErrorCode Open(CardSession& session, const CardEntry& entry) {
    ErrorCode result = OpenPath(session.link, entry.device.path);
    if (result == Ok) session.info = entry.info;
    return result;
}

ErrorCode Initialise(CardSession& session) {
    if (!platform::WinUsb_Initialize(session.link.fileHandle, &session.link.usbHandle)) {
        return ErrorFromWin32(platform::GetLastError());
    }
    return Ok;
}

ErrorCode SwitchMode(CardSession& session, CardMode mode) {
    if (!platform::IsValidHandle(session.link.usbHandle)) return NotOpen;
    uint32_t transferred = 0;
    if (!platform::WinUsb_ControlTransfer(session.link.usbHandle, RequestSwitchMode(mode), nullptr, 0, &transferred,
                                          nullptr)) {
        return ErrorFromWin32(platform::GetLastError());
    }
    return Ok;
}

void Close(CardSession& session) {
    ReleaseLink(session.link);
    session.info = CardInfo{};
}
