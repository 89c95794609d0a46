// Any set of built-in images (resources 1, 2, 3, ... of any bytes, some that
// cannot be loaded or locked or have no size, a gap anywhere, storage that
// runs out) through the catalogue and FindNewestImage. What holds whichever
// checks the catalogue applies to an image: every entry is a resource before
// the first gap whose header passes, in id order, referring to the
// resource's own bytes with its whole size; every resource that passes the
// whole-image check is listed when storage never ran out; and FindNewestImage
// gives an entry of the type asked for with the highest version listed for
// it, the first of them, or none when no entry has that type.
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "firmware/catalogue.h"
#include "firmware/image.h"
#include "platform/resources.h"
#include "tests/fuzz/emulator_run.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

struct Installed {
    uint16_t id;
    const uint8_t* data;  // the resource's own bytes, as LockResource gives them
    uint32_t size;
    bool usable;  // loads, locks and has a size
};

// A resource's bytes: often a well-formed image to start from (so that
// headers pass), then changed where the input says.
std::vector<uint8_t> ImageFrom(fuzz::FuzzInput& input, uint8_t shape) {
    std::vector<uint8_t> bytes = input.Take(input.Byte() % 96);
    if (shape & 0x10) {
        // Braces read the input left to right: card type, then the version.
        std::vector<uint8_t> image = {
            'm', 'v', 'p', 'k', 0, 0, 0, 0, static_cast<uint8_t>(input.Byte() % 4), 0, input.Byte(), input.Byte()};
        image.resize(24);
        uint32_t blocks = shape >> 6;
        for (uint32_t i = 0; i < blocks; ++i) {
            uint32_t length = input.Byte() % 40;
            image.insert(image.end(), {static_cast<uint8_t>(length), 0, 0, 0, 0, 0x24, 0, 8});
            image.resize(image.size() + length + 16, static_cast<uint8_t>(i));
        }
        uint32_t total = static_cast<uint32_t>(image.size());
        if (shape & 0x20) total = total + input.Byte() % 3 - 1;  // one off either way, or right
        for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<uint8_t>(total >> (8 * i));
        image.insert(image.end(), bytes.begin(), bytes.end());  // whatever follows is walked too
        bytes = image;
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());  // storage of exactly its size
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    fuzz::FuzzInput input(data, size);
    fuzz::EmulatorRun run;
    uint8_t resources = input.Byte() % 10;
    uint8_t gapAt = input.Byte();           // the id left out, if it is among them
    uint8_t heapFailsAfter = input.Byte();  // allocations that succeed before the heap runs out
    for (uint16_t id = 1; id <= resources; ++id) {
        uint8_t shape = input.Byte();
        emulator::ResourceFaults faults;
        uint8_t fault = input.Byte();
        faults.failLoad = fault % 16 == 1;
        faults.failLock = fault % 16 == 2;
        faults.zeroSize = fault % 16 == 3;
        std::vector<uint8_t> bytes = ImageFrom(input, shape);
        if (id != gapAt) emulator::AddResource(id, std::move(bytes), faults);
    }
    // Another type, never listed.
    emulator::AddResource(static_cast<uint16_t>(resources + 1), {'m', 'v', 'p', 'k', 24, 0, 0, 0}, {}, 10001);

    // Where each resource's bytes are, read through the same calls.
    std::vector<Installed> installed;
    for (uint16_t id = 1;; ++id) {
        platform::Handle found = platform::FindResourceW(nullptr, platform::IntResource(id),
                                                         platform::IntResource(emulator::FirmwareResourceType));
        if (found == nullptr) break;
        platform::Handle loaded = platform::LoadResource(nullptr, found);
        const void* bytes = loaded != nullptr ? platform::LockResource(loaded) : nullptr;
        uint32_t bytesSize = platform::SizeofResource(nullptr, found);
        installed.push_back({id, static_cast<const uint8_t*>(bytes), bytesSize, bytes != nullptr && bytesSize != 0});
    }

    uint32_t allocations = 0;
    bool heapRanOut = false;
    emulator::SetHeapAllocFailure([&](size_t) {
        bool fails = heapFailsAfter < 8 && allocations++ >= heapFailsAfter;
        heapRanOut = heapRanOut || fails;
        return fails;
    });
    FirmwareCatalogue catalogue{};
    LoadCatalogue(catalogue);
    emulator::SetHeapAllocFailure(nullptr);

    FUZZ_CHECK(catalogue.count <= catalogue.capacity);
    FUZZ_CHECK(catalogue.capacity == 0 ||
               (catalogue.capacity >= 2 && (catalogue.capacity & (catalogue.capacity - 1)) == 0));
    size_t next = 0;  // entries follow the ids
    for (uint32_t i = 0; i < catalogue.count; ++i) {
        const CatalogueEntry& entry = catalogue.items[i];
        while (next < installed.size() && installed[next].data != entry.data) ++next;
        FUZZ_CHECK(next < installed.size());
        const Installed& source = installed[next++];
        FUZZ_CHECK(source.usable && entry.size == source.size);
        ImageHeader header;
        FUZZ_CHECK(ParseImageHeader(entry.data, entry.size, &header));
        FUZZ_CHECK(entry.cardType == header.cardType && entry.version == header.version);
        FUZZ_CHECK(entry.version != 0 && entry.version != 0xFFFF);  // no version an empty card reports
    }
    if (!heapRanOut) {
        for (const Installed& source : installed) {
            ImageHeader header;
            if (!source.usable || !ParseImageHeader(source.data, source.size, &header) ||
                !CheckImageBlocks(source.data, source.size) || header.version == 0 || header.version == 0xFFFF)
                continue;
            bool listed = false;
            for (uint32_t i = 0; i < catalogue.count; ++i) listed = listed || catalogue.items[i].data == source.data;
            FUZZ_CHECK(listed);
        }
    }

    for (uint32_t type = 0; type < 5; ++type) {
        const CatalogueEntry* newest = FindNewestImage(catalogue, static_cast<CardType>(type));
        const CatalogueEntry* first = nullptr;
        for (uint32_t i = 0; i < catalogue.count; ++i) {
            const CatalogueEntry& entry = catalogue.items[i];
            if (entry.cardType == type && (first == nullptr || entry.version > first->version)) first = &entry;
        }
        FUZZ_CHECK(newest == first);
        if (newest != nullptr) FUZZ_CHECK(newest->cardType == type);
    }
    ReleaseCatalogue(catalogue);
    FUZZ_CHECK(emulator::HeapBlocksHeld() == 0);
    return 0;
}
