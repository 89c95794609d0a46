// The catalogue variant of the emulator fixture (tests/support/emulator_fixture.h):
// a test loads the firmware catalogue from the built-in images or from images
// of its choosing, and the catalogue's storage goes back to the emulated heap
// before the heap is checked and reset.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "emulator/resources.h"
#include "firmware/catalogue.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/test_image.h"

class CatalogueTest : public EmulatorTest {
  protected:
    void Release() override {
        ReleaseCatalogue();
        EmulatorTest::Release();
    }

    // The images the build carries, as the program finds them.
    static void LoadBuiltInCatalogue() {
        emulator::InstallBuiltInImages();
        LoadCatalogue();
    }

    // Instead of the built-in images: well-formed images of one block of
    // these card types and versions, as resources 1, 2, ...
    static void LoadCatalogueOf(const std::vector<std::pair<uint8_t, uint16_t>>& images) {
        uint16_t id = 1;
        for (auto [cardType, version] : images) {
            emulator::AddResource(id++, TestImage().Type(cardType).Version(version).Blocks({16}));
        }
        LoadCatalogue();
    }
};
