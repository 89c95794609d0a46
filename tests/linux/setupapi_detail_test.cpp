// The Linux SetupAPI keeps the detail call's buffer rules as SetupAPI does:
// the size query, a cbSize that is not this build's, a buffer one byte short,
// and a buffer that fits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/kernel.h"
#include "platform/usb.h"
#include "tests/linux/usb_testbed.h"

namespace {

TEST(LinuxSetupApi, KeepsTheDetailBufferRules) {
    linux_test::UsbTestbed testbed;
    testbed.AddDevice("1-2", 0x1234, 0x5678);
    platform::Handle set = platform::SetupDiGetClassDevsW(&platform::GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                                          platform::DIGCF_PRESENT | platform::DIGCF_DEVICEINTERFACE);
    ASSERT_TRUE(platform::IsValidHandle(set));
    platform::DeviceInterfaceData data{};
    data.cbSize = sizeof data;
    // Member 0 is the root hub, 1 the device.
    ASSERT_TRUE(platform::SetupDiEnumDeviceInterfaces(set, nullptr, &platform::GUID_DEVINTERFACE_USB_DEVICE, 1, &data));

    const std::u16string path = u"usb:1-2:vid_1234&pid_5678";
    const uint32_t needed =
        static_cast<uint32_t>(platform::DeviceInterfaceDetailPathOffset + (path.size() + 1) * sizeof(char16_t));
    uint32_t required = 0;
    EXPECT_FALSE(platform::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(required, needed);

    std::vector<uint8_t> buffer(needed + 8, 0xCC);
    auto* detail = reinterpret_cast<platform::DeviceInterfaceDetailData*>(buffer.data());
    const struct {
        const char* what;
        uint32_t cbSize;
        uint32_t size;
        uint32_t error;  // 0: the path is written
    } cases[] = {
        {"the size query with a size", 0, needed, 1784},  // no structure, yet a size: ERROR_INVALID_USER_BUFFER
        {"another build's cbSize", sizeof(void*) == 8 ? 6u : 8u, needed, 1784},
        {"one byte short", platform::DeviceInterfaceDetailFixedSize, needed - 1, platform::ERROR_INSUFFICIENT_BUFFER},
        {"just fits", platform::DeviceInterfaceDetailFixedSize, needed, 0},
    };
    for (const auto& c : cases) {
        detail->cbSize = c.cbSize;
        required = 0;
        bool written = platform::SetupDiGetDeviceInterfaceDetailW(set, &data, c.cbSize == 0 ? nullptr : detail, c.size,
                                                                  &required, nullptr);
        EXPECT_EQ(written, c.error == 0) << c.what;
        if (!written) {
            EXPECT_EQ(platform::GetLastError(), c.error) << c.what;
        }
        EXPECT_EQ(required, needed) << c.what;
    }
    const auto* units = reinterpret_cast<const char16_t*>(buffer.data() + platform::DeviceInterfaceDetailPathOffset);
    EXPECT_EQ(std::u16string(units), path);
    EXPECT_EQ(buffer[needed], 0xCC);  // nothing written past the path's terminator
    EXPECT_TRUE(platform::SetupDiDestroyDeviceInfoList(set));
}

}  // namespace
