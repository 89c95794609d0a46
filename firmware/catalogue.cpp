#include "firmware/catalogue.h"

#include "firmware/image.h"
#include "platform/builtin_images.h"
#include "platform/kernel.h"

FirmwareCatalogue firmwareCatalogue;

namespace {

// Doubles the storage (2 entries at first). False, with the catalogue as it
// was, when the heap has none: no entry is written without storage.
bool Grow(FirmwareCatalogue& catalogue) {
    uint32_t capacity = catalogue.count == 0 ? 2 : 2 * catalogue.count;
    auto* items = static_cast<CatalogueEntry*>(
        platform::HeapAlloc(platform::GetProcessHeap(), 0, capacity * sizeof(CatalogueEntry)));
    if (items == nullptr) return false;
    for (uint32_t i = 0; i < catalogue.count; ++i) items[i] = catalogue.items[i];
    if (catalogue.items != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, catalogue.items);
    catalogue.items = items;
    catalogue.capacity = capacity;
    return true;
}

}  // namespace

void LoadCatalogue(FirmwareCatalogue& catalogue) {
    catalogue.count = 0;
    platform::ImageBytes image;
    for (uint32_t index = 0; platform::BuiltinImage(index, &image); ++index) {
        ImageHeader header;
        // The whole check an update runs, so that an image every update would
        // refuse is never offered, nor hides an older image that works.
        if (image.data == nullptr || image.size == 0 || !CheckWholeImage(image.data, image.size, &header)) continue;
        if (catalogue.count + 1 > catalogue.capacity && !Grow(catalogue)) return;
        catalogue.items[catalogue.count++] = CatalogueEntry{header.cardType, header.version, image.data, image.size};
    }
}

void LoadCatalogue() { LoadCatalogue(firmwareCatalogue); }

const CatalogueEntry* FindNewestImage(const FirmwareCatalogue& catalogue, CardType type) {
    const CatalogueEntry* newest = nullptr;
    for (uint32_t i = 0; i < catalogue.count; ++i) {
        const CatalogueEntry& entry = catalogue.items[i];
        // Strictly greater: of equal versions the lower id stays.
        if (entry.cardType == type && (newest == nullptr || entry.version > newest->version)) newest = &entry;
    }
    return newest;
}

const CatalogueEntry* FindNewestImage(CardType type) { return FindNewestImage(firmwareCatalogue, type); }

void ReleaseCatalogue(FirmwareCatalogue& catalogue) {
    if (catalogue.items != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, catalogue.items);
    catalogue.items = nullptr;
    catalogue.count = 0;
    catalogue.capacity = 0;
}

void ReleaseCatalogue() { ReleaseCatalogue(firmwareCatalogue); }
