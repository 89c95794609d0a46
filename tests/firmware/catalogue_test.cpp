/*
 * Installs firmware images as program resources in an emulator, runs LoadCatalogue over them and
 * checks what ends up in the global firmwareCatalogue. Each test sets up its resources and faults
 * first, then loads, then compares the entries, the answers of FindNewestImage and the emulator's
 * log of system calls. Tests that loop over cases call Restart() before each one, because the
 * catalogue, the resources and the log are shared state that would otherwise carry over. The log
 * shows what the entries cannot: which ids were looked up, and when storage was requested.
 */
#include "firmware/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "firmware/image.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/test_image.h"
#include "tools/mvpk/placeholder.h"

namespace {

class Catalogue : public CatalogueTest {
  protected:
    // The ids FindResourceW was asked for, in order.
    static std::vector<uint32_t> IdsLookedUp() {
        std::vector<uint32_t> ids;
        for (const emulator::Call& call : emulator::CallLog()) {
            if (call.function != "FindResourceW") continue;
            EXPECT_EQ(call.handle, 0u) << "not the program's own module";
            // The log packs the resource type into the upper 32 bits of the value and the id into
            // the low 16, so the mask below leaves the id alone.
            EXPECT_EQ(call.value >> 32, emulator::FirmwareResourceType);
            ids.push_back(static_cast<uint32_t>(call.value & 0xFFFF));
        }
        return ids;
    }

    // The tests give neighbouring resources different versions, so this one list shows which
    // images were kept and in what order.
    static std::vector<uint16_t> Versions() {
        std::vector<uint16_t> versions;
        for (uint32_t i = 0; i < firmwareCatalogue.count; ++i) versions.push_back(firmwareCatalogue.items[i].version);
        return versions;
    }
};

TEST_F(Catalogue, ListsTheBuiltInImagesInPlace) {
    emulator::InstallBuiltInImages();
    std::vector<std::vector<uint8_t>> images = emulator::BuiltInImages();
    LoadCatalogue();

    // A build may carry any images: those that an update would accept are listed.
    std::vector<const std::vector<uint8_t>*> usable;
    for (const std::vector<uint8_t>& image : images) {
        ImageHeader header;
        uint32_t size = static_cast<uint32_t>(image.size());
        if (CheckWholeImage(image.data(), size, &header)) {
            usable.push_back(&image);
        }
    }
    // This has to stop the test on a mismatch, because the loop indexes `usable` by the
    // catalogue's count.
    ASSERT_EQ(firmwareCatalogue.count, usable.size());
    for (uint32_t i = 0; i < firmwareCatalogue.count; ++i) {
        const CatalogueEntry& entry = firmwareCatalogue.items[i];
        const std::vector<uint8_t>& image = *usable[i];
        EXPECT_EQ(entry.size, image.size());
        EXPECT_EQ(entry.cardType, image[8]);
        // The shift binds tighter than the `|`, so bytes 0x21 and 0x01 give 0x0121.
        EXPECT_EQ(entry.version, image[10] | image[11] << 8);
        EXPECT_EQ(std::memcmp(entry.data, image.data(), image.size()), 0);
    }
    std::vector<uint32_t> ids = IdsLookedUp();
    // Counted from all images, not just the usable ones: a rejected image still uses up its id.
    // With three images, ids 1 to 3 are found and the lookup of 4 ends the scan.
    EXPECT_EQ(ids.size(), images.size() + 1);  // up to the first missing id
    EXPECT_EQ(ids.back(), images.size() + 1);
}

TEST_F(Catalogue, TheBuiltInSetGivesTheNewestImagePerType) {
#ifndef MV_PLACEHOLDER_FIRMWARE
    // GTEST_SKIP returns from the test, so the placeholder expectations below are not applied to a
    // build with other images.
    GTEST_SKIP() << "this build carries other images";
#endif
    emulator::InstallBuiltInImages();
    LoadCatalogue();
    // Of each card type, the placeholder of the highest version; of equal
    // versions the lower id.
    for (int type = 0; type <= 255; ++type) {
        const PlaceholderLayout* expected = nullptr;
        for (const PlaceholderLayout& layout : PlaceholderLayouts()) {
            // The strict comparison keeps the earlier layout when versions are equal. That is the
            // lower id only as long as PlaceholderLayouts() lists them by rising id.
            if (layout.cardType == type && (expected == nullptr || layout.version > expected->version)) {
                expected = &layout;
            }
        }
        const CatalogueEntry* newest = FindNewestImage(static_cast<CardType>(type));
        if (expected == nullptr) {
            EXPECT_EQ(newest, nullptr) << type;
            continue;
        }
        ASSERT_NE(newest, nullptr) << type;
        // The pointer difference is the entry's index from 0, and ids start at 1. Index and id
        // stay in step only if no placeholder was left out of the catalogue.
        EXPECT_EQ(newest - firmwareCatalogue.items + 1, expected->id) << type;
        EXPECT_EQ(newest->version, expected->version) << type;
        EXPECT_EQ(newest->size, PlaceholderImageSize(*expected)) << type;
    }
}

TEST_F(Catalogue, TheFirstMissingIdEndsTheScan) {
    // Ids 2 and 3 hold good images, but with no id 1 the scan stops before it reaches them.
    emulator::AddResource(2, TestImage().Version(0x100).Blocks({16}));
    emulator::AddResource(3, TestImage().Version(0x100).Blocks({16}));
    LoadCatalogue();
    EXPECT_EQ(firmwareCatalogue.count, 0u);
    EXPECT_EQ(FindNewestImage(1), nullptr);
    EXPECT_EQ(IdsLookedUp(), std::vector<uint32_t>{1});
}

TEST_F(Catalogue, AnUnusableResourceIsLeftOutAndTheScanGoesOn) {
    // The damaged variants are made from this image. Its version lies between those of its two
    // neighbours below, so it would show up in Versions() if it were listed.
    const TestImage good = TestImage().Version(0x102).Blocks({16});
    // A totalLength one byte past the end is the smallest overstatement possible.
    std::vector<uint8_t> longer = good.TotalLength(static_cast<uint32_t>(good.Size()) + 1);
    std::vector<uint8_t> cutBlock = good.LastBlockCutShort();
    std::vector<uint8_t> trailingByte = good.Trailing(1);  // walked as a block too, and one that is cut off
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // In order: loading fails, locking fails, the size is given as 0.
        emulator::ResourceFaults faults;
    } cases[] = {
        {"wrong magic", TestImage().Version(0x102).Magic("MVPK"), {}},
        {"20 bytes", good.CutTo(20), {}},
        {"23 bytes", good.CutTo(23), {}},
        {"empty", {}, {}},
        {"totalLength beyond its size", longer, {}},
        // A sound header over blocks no update would send.
        {"a block over 1,024 bytes", TestImage().Version(0x102).Blocks({1025}), {}},
        {"a block cut off by the end", cutBlock, {}},
        {"a byte after the last block", trailingByte, {}},
        // No update could tell its return on them from a card without firmware;
        // the highest number of all, 0xFFFF would otherwise be the newest.
        {"version 0", TestImage().Version(0).Blocks({16}), {}},
        {"version 0xFFFF", TestImage().Version(0xFFFF).Blocks({16}), {}},
        {"cannot be loaded", good, {true, false, false}},
        {"cannot be locked", good, {false, true, false}},
        {"size 0", good, {false, false, true}},
    };
    for (const Case& c : cases) {
        Restart();
        emulator::AddResource(1, TestImage().Version(0x101).Blocks({16}));
        // The bad resource sits between two good ones. Finding 0x103 proves that the scan went on,
        // and the lookup of id 4 that it ended only at a missing id.
        emulator::AddResource(2, c.bytes, c.faults);
        emulator::AddResource(3, TestImage().Version(0x103).Blocks({16}));
        LoadCatalogue();
        EXPECT_EQ(Versions(), (std::vector<uint16_t>{0x101, 0x103})) << c.what;
        EXPECT_EQ(IdsLookedUp(), (std::vector<uint32_t>{1, 2, 3, 4})) << c.what;
    }
}

TEST_F(Catalogue, ImagesOfAnyTypeAreListed) {
    emulator::AddResource(1, TestImage().Type(200).Version(0x100).Blocks({16}));
    // A block of 1,024 bytes is the longest accepted, so this image also covers the upper limit.
    emulator::AddResource(2, TestImage().Type(0).Version(0x100).Blocks({1024}));
    LoadCatalogue();
    ASSERT_EQ(firmwareCatalogue.count, 2u);
    EXPECT_NE(FindNewestImage(200), nullptr);
    EXPECT_NE(FindNewestImage(0), nullptr);
}

// Offered as the newest, a damaged image would make every press fail while
// a good older one sat unused.
TEST_F(Catalogue, ADamagedNewerImageHidesNoGoodOne) {
    emulator::AddResource(1, TestImage().Type(4).Version(0x110).Blocks({16}));
    // A block of 5,000 bytes exceeds the limit of 1,024, so version 0x200 never enters the
    // catalogue and 0x110 is the newest left.
    emulator::AddResource(2, TestImage().Type(4).Version(0x200).Blocks({5000}));
    LoadCatalogue();
    const CatalogueEntry* newest = FindNewestImage(4);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->version, 0x110);
}

TEST_F(Catalogue, TheHighestUnsignedVersionWinsAndTiesGoToTheLowestId) {
    struct Case {
        std::vector<uint16_t> versions;  // of type 4, by rising id
        // Counts within `versions`. The pair 0x7FFF and 0x8000 catches a signed comparison, in
        // which 0x8000 would be negative and lose. 0xFFFE is the highest version that can be
        // listed, as 0xFFFF is refused.
        uint32_t winner;                 // index
    } cases[] = {
        {{0x110, 0x120}, 1},
        {{0x120, 0x110}, 0},
        {{0x120, 0x120}, 0},
        {{0x7FFF, 0x8000}, 1},
        {{0x8000, 0x7FFF}, 0},
        {{0x0001, 0xFFFE}, 1},
        {{0x110, 0x120, 0x120, 0x115}, 1},
    };
    for (const Case& c : cases) {
        Restart();
        uint16_t id = 1;
        emulator::AddResource(id++, TestImage().Type(6).Version(0xFFFE).Blocks({16}));  // another type never counts
        for (uint16_t version : c.versions) {
            emulator::AddResource(id++, TestImage().Type(4).Version(version).Blocks({16}));
        }
        LoadCatalogue();
        const CatalogueEntry* newest = FindNewestImage(4);
        ASSERT_NE(newest, nullptr);
        // The type 6 image takes index 0, hence the 1. For 0x110, 0x120, 0x120, 0x115 the winner
        // is 1, so items[2] is expected, which came from id 3.
        EXPECT_EQ(newest, &firmwareCatalogue.items[1 + c.winner]) << ::testing::PrintToString(c.versions);
    }
}

TEST_F(Catalogue, StorageDoublesFromTwoAndIsTakenOnlyWhenFull) {
    struct Case {
        uint16_t images;
        uint32_t capacity;
        // Counts each growth: 17 images need room for 2, 4, 8, 16 and then 32 entries, so 5
        // allocations.
        size_t allocations;
    } cases[] = {{1, 2, 1}, {2, 2, 1}, {3, 4, 2}, {4, 4, 2}, {5, 8, 3}, {9, 16, 4}, {17, 32, 5}};
    for (const Case& c : cases) {
        Restart();
        for (uint16_t id = 1; id <= c.images; ++id) emulator::AddResource(id, TestImage().Version(id).Blocks({16}));
        LoadCatalogue();
        EXPECT_EQ(firmwareCatalogue.count, c.images);
        EXPECT_EQ(firmwareCatalogue.capacity, c.capacity);
        std::vector<size_t> sizes;
        for (const emulator::Call& call : emulator::CallLog()) {
            // For HeapAlloc the logged value is the number of bytes requested.
            if (call.function == "HeapAlloc") sizes.push_back(call.value);
        }
        // Must stop here on a mismatch, since back() on an empty vector is undefined.
        ASSERT_EQ(sizes.size(), c.allocations) << c.images;
        EXPECT_EQ(sizes.back(), c.capacity * sizeof(CatalogueEntry));
        EXPECT_EQ(emulator::HeapBlocksHeld(), 1u) << "the old storage is given back";
        std::vector<uint16_t> expected;
        for (uint16_t id = 1; id <= c.images; ++id) expected.push_back(id);
        EXPECT_EQ(Versions(), expected) << "copied in order";
    }
}

TEST_F(Catalogue, AFailedGrowthKeepsTheListedEntriesAndEndsTheScan) {
    for (uint16_t id = 1; id <= 6; ++id) emulator::AddResource(id, TestImage().Version(id).Blocks({16}));
    // Room for 2 and then 4 entries; the storage for 8 is refused.
    emulator::SetHeapAllocFailure([](size_t bytes) { return bytes == 8 * sizeof(CatalogueEntry); });
    LoadCatalogue();
    EXPECT_EQ(firmwareCatalogue.count, 4u);
    EXPECT_EQ(firmwareCatalogue.capacity, 4u);
    EXPECT_EQ(Versions(), (std::vector<uint16_t>{1, 2, 3, 4}));
    // Id 5 is looked up before the catalogue finds itself full, so it appears here although it is
    // not listed. Id 6 is never asked for.
    EXPECT_EQ(IdsLookedUp(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(emulator::HeapBlocksHeld(), 1u);
    // Versions equal ids here, so the newest is 4, the last one that found room.
    EXPECT_EQ(FindNewestImage(1)->version, 4);
}

TEST_F(Catalogue, NoStorageAtAllLeavesItEmpty) {
    emulator::AddResource(1, TestImage().Version(0x100).Blocks({16}));
    emulator::SetHeapAllocFailure([](size_t) { return true; });
    LoadCatalogue();
    EXPECT_EQ(firmwareCatalogue.count, 0u);
    // With no entry stored the pointer stays null, and the search below has to cope with that.
    EXPECT_EQ(firmwareCatalogue.items, nullptr);
    EXPECT_EQ(FindNewestImage(1), nullptr);
}

TEST_F(Catalogue, ReloadingReusesTheStorageAndReleaseGivesItBack) {
    for (uint16_t id = 1; id <= 3; ++id) emulator::AddResource(id, TestImage().Version(id).Blocks({16}));
    LoadCatalogue();
    CatalogueEntry* items = firmwareCatalogue.items;
    // Removing the highest id leaves 1 and 2 without a gap, so the second scan still reaches both.
    emulator::RemoveResource(3);
    // Drops the first load's allocations from the log, so that a HeapAlloc found below can only
    // come from the reload.
    emulator::ClearCallLog();
    LoadCatalogue();
    EXPECT_EQ(firmwareCatalogue.items, items);
    EXPECT_EQ(firmwareCatalogue.count, 2u);
    // Three images had grown the storage to 4 entries, and a reload with fewer does not shrink it.
    EXPECT_EQ(firmwareCatalogue.capacity, 4u);
    for (const std::string& name : emulator::CallNames()) EXPECT_NE(name, "HeapAlloc");

    ReleaseCatalogue();
    EXPECT_EQ(emulator::HeapBlocksHeld(), 0u);
    EXPECT_EQ(firmwareCatalogue.items, nullptr);
    EXPECT_EQ(firmwareCatalogue.count, 0u);
    EXPECT_EQ(firmwareCatalogue.capacity, 0u);
    ReleaseCatalogue();  // at exit, whatever came before
    EXPECT_EQ(FindNewestImage(1), nullptr);
}

}  // namespace
