// The built-in images of a Linux program come straight from the table linked
// into it: the catalogue lists every one in place, in order, and nothing
// after the last.
#include <gtest/gtest.h>

#include "firmware/catalogue.h"
#include "platform/builtin_images.h"
#include "platform/linux/image_table.h"

namespace {

TEST(LinuxBuiltinImages, TheCatalogueListsEveryImageOfTheTableInPlace) {
    ASSERT_GT(platform_linux::builtinImageCount, 0u);
    platform::ImageBytes bytes{};
    EXPECT_FALSE(platform::BuiltinImage(platform_linux::builtinImageCount, &bytes)) << "one past the last";
    EXPECT_FALSE(platform::BuiltinImage(0xFFFFFFFF, &bytes));

    // The build refuses an image that an update would refuse, so every one is listed.
    FirmwareCatalogue catalogue{};
    LoadCatalogue(catalogue);
    ASSERT_EQ(catalogue.count, platform_linux::builtinImageCount);
    for (uint32_t i = 0; i < catalogue.count; ++i) {
        const platform::ImageBytes& image = platform_linux::builtinImages[i];
        EXPECT_EQ(catalogue.items[i].data, image.data) << "image " << i << " is not copied";
        EXPECT_EQ(catalogue.items[i].size, image.size);
        EXPECT_EQ(catalogue.items[i].cardType, image.data[8]);
        EXPECT_EQ(catalogue.items[i].version, image.data[10] | image.data[11] << 8);
    }
    ReleaseCatalogue(catalogue);
}

}  // namespace
