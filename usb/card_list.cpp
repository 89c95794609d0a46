/*
 * Adds entries to a heap-backed list of cards, frees it and compares device paths; an add that
 * grows the list moves the storage, so pointers into items do not survive it.
 */
#include "usb/card_list.h"

#include <cstddef>
#include <limits>

#include "platform/kernel.h"

namespace {

bool Grow(CardList& list) {
    // AddEntry calls this when the list is full, so the sizes run 2, 4, 8 and so on.
    uint32_t capacity = list.count == 0 ? 2 : list.count * 2;
    // Doubling a count of 0x80000000 wraps to 0, which the first test catches.
    if (capacity < list.count || capacity > std::numeric_limits<size_t>::max() / sizeof(CardEntry)) return false;
    void* memory = platform::HeapAlloc(platform::GetProcessHeap(), 0, size_t{capacity} * sizeof(CardEntry));
    if (memory == nullptr) return false;
    auto* items = static_cast<CardEntry*>(memory);
    for (uint32_t i = 0; i < list.count; ++i) items[i] = list.items[i];
    // Freed only after the copy, so a failed allocation leaves the old list intact.
    if (list.items != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, list.items);
    list.items = items;
    list.capacity = capacity;
    return true;
}

}  // namespace

bool AddEntry(CardList& list, const CardEntry& entry) {
    if (list.count + 1 > list.capacity && !Grow(list)) return false;
    list.items[list.count] = entry;
    ++list.count;
    return true;
}

void ReleaseCardList(CardList& list) {
    if (list.items != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, list.items);
    list = CardList{nullptr, 0, 0};
}

bool SamePath(const char16_t* left, const char16_t* right) {
    uint32_t i = 0;
    while (left[i] != 0 && left[i] == right[i]) ++i;
    return left[i] == right[i];
}
