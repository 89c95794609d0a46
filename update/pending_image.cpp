/*
 * Defines the globals that describe the pending update, and frees the image's buffer when it is an
 * owned one.
 */
#include "update/pending_image.h"

#include "platform/kernel.h"

PendingImage pendingImage{};
PendingCard pendingCard{};
std::atomic<uint8_t> workerRunning{0};

void ReleasePendingImage() {
    if (pendingImage.owned && pendingImage.data != nullptr) {
        platform::HeapFree(platform::GetProcessHeap(), 0, const_cast<uint8_t*>(pendingImage.data));
    }
    // Clearing the flag makes a repeated call harmless.
    if (pendingImage.owned) {
        pendingImage.data = nullptr;
        pendingImage.size = 0;
        pendingImage.owned = 0;
    }
}
