// The Linux device paths: made from the bus and port chain and the ids, and
// read back the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/usb_path.h"

namespace {

using platform_linux::PortAddress;

std::u16string Format(const PortAddress& address) {
    char16_t path[platform_linux::DevicePathUnits];
    platform_linux::FormatDevicePath(address, path);
    return path;
}

TEST(LinuxDevicePaths, NameTheBusThePortChainAndTheIds) {
    const struct {
        PortAddress address;
        std::u16string path;
    } cases[] = {
        {{1, 0, {}, 0x1D6B, 0x0002}, u"usb:1:vid_1d6b&pid_0002"},
        {{1, 1, {2}, 0x0483, 0xA2A1}, u"usb:1-2:vid_0483&pid_a2a1"},
        {{3, 3, {1, 4, 12}, 0x0483, 0xA2A1}, u"usb:3-1.4.12:vid_0483&pid_a2a1"},
        {{255, 7, {255, 1, 2, 3, 4, 5, 6}, 0xFFFF, 0x0000}, u"usb:255-255.1.2.3.4.5.6:vid_ffff&pid_0000"},
    };
    for (const auto& c : cases) {
        std::u16string path = Format(c.address);
        EXPECT_EQ(path, c.path);
        PortAddress parsed{};
        ASSERT_TRUE(platform_linux::ParseDevicePath(path.c_str(), &parsed));
        EXPECT_TRUE(platform_linux::SamePort(parsed, c.address));
    }
}

TEST(LinuxDevicePaths, RefuseWhatNoEnumerationWrites) {
    const char16_t* refused[] = {
        u"",
        u"usb:",
        u"usb:1-2",
        u"usb:1-2:vid_0483",
        u"usb:1-2:vid_0483&pid_A2A1",    // upper case: not as written
        u"usb:1-2:vid_0483&pid_a2a1 ",   // anything after the ids
        u"usb:01-2:vid_0483&pid_a2a1",   // a leading zero
        u"usb:256-2:vid_0483&pid_a2a1",  // no such bus
        u"usb:1-:vid_0483&pid_a2a1",
        u"usb:1-2.:vid_0483&pid_a2a1",
        u"usb:1-1.2.3.4.5.6.7.8:vid_0483&pid_a2a1",  // deeper than USB goes
        u"\\\\?\\usb#vid_0483&pid_a2a1#card1",
    };
    for (const char16_t* path : refused) {
        PortAddress parsed{};
        EXPECT_FALSE(platform_linux::ParseDevicePath(path, &parsed))
            << std::string(path, path + std::char_traits<char16_t>::length(path));
    }
}

// Several devices at one port (a restarted card's old entry beside the new)
// that all fail to open: access denied is what the user hears, whichever
// device gave it.
TEST(LinuxDevicePaths, AccessDeniedWinsAmongDevicesAtOnePort) {
    const struct {
        std::vector<ErrorCode> failures;
        ErrorCode told;
    } cases[] = {
        {{}, ErrorCode::NotFound},
        {{ErrorCode::NoDevice}, ErrorCode::NoDevice},
        {{ErrorCode::AccessDenied, ErrorCode::NoDevice}, ErrorCode::AccessDenied},
        {{ErrorCode::NoDevice, ErrorCode::AccessDenied}, ErrorCode::AccessDenied},
        {{ErrorCode::NoDevice, ErrorCode::AccessDenied, ErrorCode::Busy}, ErrorCode::AccessDenied},
        {{ErrorCode::Busy, ErrorCode::NoDevice}, ErrorCode::NoDevice},
    };
    for (const auto& c : cases) {
        ErrorCode told = ErrorCode::NotFound;
        for (ErrorCode failure : c.failures) told = platform_linux::NoOpenAtPort(told, failure);
        EXPECT_EQ(told, c.told) << c.failures.size();
    }
}

}  // namespace
