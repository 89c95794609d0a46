/*
 * Keeps what the Update command hands its worker; a release resets the whole record, so releasing
 * again does nothing.
 */
#include "app/pending_image.h"

#include "platform/kernel.h"

PendingImage pendingImage{};
PendingCard pendingCard{};
std::atomic<uint8_t> workerRunning{0};

void ReleasePendingImage() {
    if (!pendingImage.owned) return;
    if (pendingImage.data != nullptr) {
        platform::HeapFree(platform::GetProcessHeap(), 0, const_cast<uint8_t*>(pendingImage.data));
    }
    pendingImage = PendingImage{nullptr, 0, 0, {}};
}
