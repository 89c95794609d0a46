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
    return ErrorCode::Ok;
}

TransferResult SendRequest(UsbLink& link, const VendorRequest& request, uint8_t* data) {
    if (!platform::IsValidHandle(link.usbHandle)) return TransferResult{ErrorCode::NotOpen, 0};
    if ((data != nullptr) != (request.length != 0)) return TransferResult{ErrorCode::InvalidArgument, 0};
    uint32_t transferred = 0;
    if (platform::WinUsb_ControlTransfer(link.usbHandle, request, data, request.length, &transferred, nullptr)) {
        return TransferResult{ErrorCode::Ok, transferred};
    }
    ErrorCode error = ErrorFromWin32(platform::GetLastError());
    if (error != ErrorCode::Ok) return TransferResult{error, transferred};
    bool sent = WhenRefusedWithoutError(request.request) == RefusalWithoutError::CountsAsSent;
    return TransferResult{sent ? ErrorCode::Ok : ErrorCode::UnreportedFailure, transferred};
}

CardSession::~CardSession() { Close(*this); }

ErrorCode Open(CardSession& session, const CardEntry& entry) {
    ErrorCode result = OpenPath(session.link, entry.device.path);
    if (result == ErrorCode::Ok) session.info = entry.info;
    return result;
}

ErrorCode Initialise(CardSession& session) {
    if (!platform::WinUsb_Initialize(session.link.fileHandle, &session.link.usbHandle)) {
        return ErrorFromWin32(platform::GetLastError());
    }
    return ErrorCode::Ok;
}

ErrorCode SwitchMode(CardSession& session, CardMode mode) {
    return SendRequest(session.link, RequestSwitchMode(mode), nullptr).code;
}

void Close(CardSession& session) {
    ReleaseLink(session.link);
    session.info = CardInfo{};
}
