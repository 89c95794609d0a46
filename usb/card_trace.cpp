#include "usb/card_trace.h"

#include <atomic>

namespace {

// Set once before the first card is looked at and cleared after the last,
// but read from every card's thread.
std::atomic<CardRecorder*> recorder{nullptr};

void KeepPath(platform::UsbLink& link, const char16_t* path) {
    uint32_t i = 0;
    for (; path != nullptr && path[i] != 0 && i + 1 < platform::DevicePathCapacity; ++i) link.path[i] = path[i];
    link.path[i] = 0;
}

}  // namespace

void SetCardRecorder(CardRecorder* next) { recorder.store(next); }

ErrorCode TracedOpen(platform::UsbLink& link, const char16_t* path) {
    // OpenPath lets go of what the link held first: that is a release too.
    TracedRelease(link);
    KeepPath(link, path);
    ErrorCode result = platform::OpenPath(link, path);
    if (CardRecorder* listener = recorder.load()) listener->Opened(link.path, result);
    return result;
}

ErrorCode TracedClaim(platform::UsbLink& link) {
    ErrorCode result = platform::ClaimInterface(link);
    if (CardRecorder* listener = recorder.load()) listener->Claimed(link.path, result);
    return result;
}

platform::TransferResult TracedTransfer(platform::UsbLink& link, const platform::SetupPacket& setup, uint8_t* data) {
    platform::TransferResult result = platform::ControlTransfer(link, setup, data);
    if (CardRecorder* listener = recorder.load()) listener->Transferred(link.path, setup, data, result);
    return result;
}

void TracedRelease(platform::UsbLink& link) {
    bool held = platform::IsValidHandle(link.fileHandle) || platform::IsValidHandle(link.usbHandle);
    platform::ReleaseLink(link);
    if (!held) return;
    if (CardRecorder* listener = recorder.load()) listener->Released(link.path);
}
