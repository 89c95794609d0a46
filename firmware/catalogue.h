// The catalogue of the firmware images built into the program
// (platform/builtin_images.h), in their order. Built once at
// window creation, then only read: on the user-interface thread, and by the
// rescan at the end of an update on the worker's thread, which was started
// after the catalogue was built. So nothing guards it.
#pragma once

#include <cstdint>

#include "usb/card_info.h"

struct CatalogueEntry {
    CardType cardType;
    uint16_t version;
    const uint8_t* data;  // the resource's own bytes: read-only, valid for the life of the process
    uint32_t size;        // the resource's size, which the update walks up to (not totalLength)
};

// items comes from the process heap; its capacity doubles from 2 and never shrinks.
struct FirmwareCatalogue {
    CatalogueEntry* items;
    uint32_t count;  // in the order of the built-in images
    uint32_t capacity;
};

// The process's one catalogue: all zero until it is loaded, so it needs no
// constructor. (Tests release it before emulator::Reset, which frees the heap.)
extern FirmwareCatalogue firmwareCatalogue;

// Empties the catalogue (keeping its storage) and lists every usable image:
// one whose bytes cannot be read, or that fails the whole-image check, is
// left out and the scan goes on to the next.
// When the storage cannot be grown the scan stops there, and the entries
// listed so far stay valid.
void LoadCatalogue();
void LoadCatalogue(FirmwareCatalogue& catalogue);

// The image with the highest version for the card type; of equal versions the
// first built in. None when the catalogue has no image for the type.
const CatalogueEntry* FindNewestImage(CardType type);
const CatalogueEntry* FindNewestImage(const FirmwareCatalogue& catalogue, CardType type);

// Returns the storage to the process heap; the images are the program's own
// and stay.
void ReleaseCatalogue();
void ReleaseCatalogue(FirmwareCatalogue& catalogue);
