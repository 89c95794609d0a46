#include "cli/plugged_cards.h"

#include "platform/kernel.h"
#include "usb/device_scan.h"
#include "usb/identity.h"
#include "usb/vendor_request.h"

AccessAdvice accessAdvice = nullptr;

namespace {

uint32_t cardsDenied = 0;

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

}  // namespace

ErrorCode FindPluggedCards(CardList& list) {
    // Every device first (enumeration is quick), then all of them asked at
    // once: each card takes its own time to answer, and a hub full of cards
    // should be listed in the time of one.
    Question* questions = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    DeviceScan scan = NewDeviceScan();
    // Only the cards' devices: no other device is opened, let alone sent a request.
    scan.vendorFilter = CardVendorId;
    scan.productFilter = CardProductId;
    while (NextDevice(scan)) {
        if (count == capacity && !Grow(questions, count, capacity)) break;  // no room: the rest is not listed
        questions[count++] = Question{scan.device, CardEntry{}, ErrorCode::NotFound, nullptr};
    }
    DestroyScanSet(scan);

    for (uint32_t i = 0; i < count; ++i) {
        questions[i].thread = platform::CreateThread(nullptr, 0, Ask, &questions[i], 0, nullptr);
        if (questions[i].thread == nullptr) Ask(&questions[i]);  // no thread to spare: asked here, in turn
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (questions[i].thread == nullptr) continue;
        platform::WaitForSingleObject(questions[i].thread, platform::INFINITE);
        platform::CloseHandle(questions[i].thread);
    }
    // In enumeration order, as the window lists them. A card the user may
    // not open is not listed either, but the user hears why.
    cardsDenied = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (questions[i].result == ErrorCode::Ok) AddEntry(list, questions[i].answer);
        if (questions[i].result == ErrorCode::AccessDenied && accessAdvice != nullptr) {
            ++cardsDenied;
            accessAdvice(questions[i].device.path);
        }
    }
    if (questions != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, questions);
    return scan.error;
}

uint32_t CardsDenied() { return cardsDenied; }
