// The cards that are plugged in, each with what it said when first seen.
// Storage comes from the process heap, doubles from 2 and never shrinks.
#pragma once

#include <cstdint>

#include "usb/card_info.h"

// Empty: no storage, 0, 0. Emptying for a fresh start sets count to 0 and
// keeps the storage.
struct CardList {
    CardEntry* items;
    uint32_t count;
    uint32_t capacity;
};

// Appends a copy of `entry`, growing the storage when it is full. False when
// the heap cannot supply the larger storage: the list stays as it was and
// the entry is not added.
bool AddEntry(CardList& list, const CardEntry& entry);

// Returns the storage to the process heap; the list is empty afterwards.
void ReleaseCardList(CardList& list);

// Exact comparison of two zero-terminated paths: case matters.
bool SamePath(const char16_t* left, const char16_t* right);
