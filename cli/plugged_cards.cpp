#include "cli/plugged_cards.h"

#include "platform/kernel.h"
#include "usb/card_list.h"
#include "usb/device_scan.h"
#include "usb/identity.h"
#include "usb/vendor_request.h"

AccessAdvice accessAdvice = nullptr;
const char* noCardMessage = "no card found; plug one in (and check its driver) and try again";

namespace {

// One device being asked what it is, on a thread of its own.
struct Question {
    DeviceRef device;
    CardEntry answer;
    ErrorCode result;
    platform::Handle thread;
};

MV_DWORD MV_WINAPI Ask(void* parameter) {
    Question& question = *static_cast<Question*>(parameter);
    question.result = QueryIdentity(question.answer, question.device);
    return 0;
}

bool Grow(Question*& questions, uint32_t count, uint32_t& capacity) {
    uint32_t larger = capacity == 0 ? 8 : capacity * 2;
    if (larger < capacity || larger > 0xFFFFFFFFu / sizeof(Question)) return false;
    auto* grown = static_cast<Question*>(platform::HeapAlloc(platform::GetProcessHeap(), 0, larger * sizeof(Question)));
    if (grown == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) grown[i] = questions[i];
    if (questions != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, questions);
    questions = grown;
    capacity = larger;
    return true;
}

// The entry already kept for this device's path, or null.
PluggedCard* AtPath(PluggedCards& plugged, const char16_t* path) {
    for (uint32_t i = 0; i < plugged.count; ++i) {
        if (SamePath(plugged.items[i].entry.device.path, path)) return &plugged.items[i];
    }
    return nullptr;
}

void Keep(PluggedCards& plugged, const Question& question) {
    PluggedCard card{question.answer, ProblemOf(question.result)};
    if (card.problem != DeviceProblem::None) {
        card.entry.info = CardInfo{};  // nothing it said is known
        card.entry.present = 0;
    }
    card.entry.device = question.device;
    PluggedCard* kept = AtPath(plugged, question.device.path);
    if (kept == nullptr) {
        plugged.items[plugged.count++] = card;
    } else if (kept->problem != DeviceProblem::None) {
        *kept = card;
    }
}

}  // namespace

void FindPluggedCards(PluggedCards& plugged) {
    // Every device first (enumeration is quick), then all of them asked at
    // once: each card takes its own time to answer, and a hub full of cards
    // should be listed in the time of one.
    plugged = PluggedCards{nullptr, 0, ErrorCode::Ok};
    Question* questions = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    ErrorCode scanned = ErrorCode::Ok;
    DeviceScan scan = NewDeviceScan();
    // Only the cards' devices: no other device is opened, let alone sent a request.
    scan.vendorFilter = CardVendorId;
    scan.productFilter = CardProductId;
    while (NextDevice(scan)) {
        if (count == capacity && !Grow(questions, count, capacity)) {
            scanned = ErrorCode::OutOfMemory;  // the rest cannot be kept, so the list is not whole
            break;
        }
        questions[count++] = Question{scan.device, CardEntry{}, ErrorCode::NotFound, nullptr};
    }
    DestroyScanSet(scan);
    if (scanned == ErrorCode::Ok) scanned = scan.error;

    for (uint32_t i = 0; i < count; ++i) {
        questions[i].thread = platform::CreateThread(nullptr, 0, Ask, &questions[i], 0, nullptr);
        if (questions[i].thread == nullptr) Ask(&questions[i]);  // no thread to spare: asked here, in turn
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (questions[i].thread == nullptr) continue;
        platform::WaitForSingleObject(questions[i].thread, platform::INFINITE);
        platform::CloseHandle(questions[i].thread);
    }
    // In enumeration order, as the window lists them.
    if (count != 0) {
        plugged.items =
            static_cast<PluggedCard*>(platform::HeapAlloc(platform::GetProcessHeap(), 0, sizeof(PluggedCard) * count));
        if (plugged.items == nullptr) scanned = ErrorCode::OutOfMemory;
    }
    for (uint32_t i = 0; plugged.items != nullptr && i < count; ++i) Keep(plugged, questions[i]);
    for (uint32_t i = 0; i < plugged.count && accessAdvice != nullptr; ++i) {
        if (plugged.items[i].problem == DeviceProblem::AccessDenied) accessAdvice(plugged.items[i].entry.device.path);
    }
    if (questions != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, questions);
    plugged.scan = scanned;
}

void ReleasePluggedCards(PluggedCards& plugged) {
    if (plugged.items != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, plugged.items);
    plugged = PluggedCards{nullptr, 0, ErrorCode::Ok};
}

uint32_t UsableCount(const PluggedCards& plugged) {
    uint32_t usable = 0;
    for (uint32_t i = 0; i < plugged.count; ++i) usable += plugged.items[i].problem == DeviceProblem::None;
    return usable;
}
