/*
 * Steps through the USB device interfaces that an emulated SetupAPI lists and reads vendor and
 * product ids out of their paths. The first NextDevice call creates the device set, and each call
 * then moves on until an interface passes the filters, the list ends or an error stops it. Both of
 * the latter return false, with scan.error telling them apart. The set stays open after the end,
 * so its owner has to call DestroyScanSet.
 */
#include "usb/device_scan.h"
#include "platform/winusb/device_path_ids.h"

#include "tests/usb/usb_fixture.h"
#include "usb/vendor_request.h"

namespace {

using winusb_port::ReadHexAfterKey;

TEST(ReadHexAfterKey, ReadsFourUnitsAfterTheFirstKey) {
    struct Case {
        std::u16string text;
        std::u16string key;
        uint16_t expected;
    };
    // The key has to match exactly and the first match counts. Four units must follow it, or the
    // result is 0, which therefore also stands for a missing key. A unit that is no hex digit
    // still takes up its place: 04g3 is read as 0, 4, 0, 3 and gives 0x0403.
    const Case cases[] = {
        {u"\\\\?\\usb#vid_0483&pid_a2a1#MV1", u"vid_", 0x0483},
        {u"\\\\?\\usb#vid_0483&pid_a2a1#MV1", u"pid_", 0xA2A1},
        {u"usb#VID_0483&PID_A2A1", u"vid_", 0},  // case matters for the key
        {u"usb#vid_ABCD", u"vid_", 0xABCD},      // but not for the digits
        {u"vid_04g3", u"vid_", 0x0403},          // a unit that is no digit counts as 0
        {u"vid_04835", u"vid_", 0x0483},         // units after the fourth are not read
        {u"vid_04", u"vid_", 0},                 // the text ends within the four
        {u"vid_", u"vid_", 0},
        {u"vid_0001&vid_0002", u"vid_", 0x0001},
        {u"pid_1234", u"vid_", 0},
        {u"", u"vid_", 0},
        {u"vid", u"vid_", 0},  // the key is longer than the text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadHexAfterKey(c.text.c_str(), c.key.c_str()), c.expected)
            << std::string(c.text.begin(), c.text.end());
    }
}

// Keeps the scan as a member, so Release can destroy its set even when a test stops early at a
// failed assertion.
class DeviceScanTest : public EmulatorTest {
  protected:
    // Runs a scan to its end, collecting the paths it returned.
    std::vector<std::u16string> Scan(DeviceScan& scan) {
        // The paths are copied out because each step overwrites scan.device.
        std::vector<std::u16string> paths;
        while (NextDevice(scan)) paths.push_back(PathOf(scan.device));
        return paths;
    }

    void Release() override { DestroyScanSet(scan); }

    DeviceScan scan = NewDeviceScan();
};

TEST_F(DeviceScanTest, StartsFresh) {
    EXPECT_EQ(scan.error, ErrorCode::Ok);
    EXPECT_EQ(scan.vendorFilter, -1);
    EXPECT_EQ(scan.productFilter, -1);
    EXPECT_FALSE(platform::IsValidHandle(scan.port.handle));
    EXPECT_EQ(scan.port.next, 0u);
    EXPECT_EQ(scan.device.path[0], 0);
}

TEST_F(DeviceScanTest, WithoutFiltersEveryInterfaceComesInOrder) {
    // The second path has its keys in upper case. It is still returned while no filter is set, but
    // with both ids 0.
    const std::u16string paths[] = {emulator::CardPath(u"1"), u"\\\\?\\usb#VID_0483&PID_A2A1#up",
                                    emulator::UsbPath(0x046D, 0xC52B, u"mouse"), emulator::CardPath(u"2")};
    emulator::AddCard(paths[0]);
    emulator::AddDevice(paths[1]);
    emulator::AddDevice(paths[2]);
    emulator::AddCard(paths[3]);

    ASSERT_TRUE(NextDevice(scan));
    EXPECT_EQ(scan.device.vendorId, 0x0483);
    EXPECT_EQ(scan.device.productId, 0xA2A1);
    ASSERT_TRUE(NextDevice(scan));
    EXPECT_EQ(scan.device.vendorId, 0);  // "VID_" is not the key
    EXPECT_EQ(scan.device.productId, 0);
    ASSERT_TRUE(NextDevice(scan));
    EXPECT_EQ(scan.device.vendorId, 0x046D);
    ASSERT_TRUE(NextDevice(scan));
    EXPECT_EQ(PathOf(scan.device), paths[3]);
    EXPECT_FALSE(NextDevice(scan));
    EXPECT_EQ(scan.error, ErrorCode::Ok);
    EXPECT_TRUE(platform::IsValidHandle(scan.port.handle));  // the owner destroys it

    // One set for the whole scan, asked the way SetupAPI wants.
    auto sets = CallsNamed("SetupDiGetClassDevsW");
    ASSERT_EQ(sets.size(), 1u);
    std::vector<uint8_t> guid(16);
    std::memcpy(guid.data(), &platform::GUID_DEVINTERFACE_USB_DEVICE, 16);
    guid.push_back(0);  // no parent window
    EXPECT_EQ(sets[0].bytes, guid);
    EXPECT_EQ(sets[0].value, 0x12u);
    EXPECT_EQ(sets[0].text, u"");
    // Four interfaces and one more call that finds the end of the list.
    EXPECT_EQ(CallsTo("SetupDiEnumDeviceInterfaces"), 5u);
    for (const emulator::Call& detail : CallsNamed("SetupDiGetDeviceInterfaceDetailW")) {
        // The buffer holds a 4-byte size field and 260 UTF-16 units, 259 for the path and one for
        // the terminator: 4 + 520 = 524 bytes.
        EXPECT_EQ(detail.value, 524u);
        EXPECT_EQ(detail.bytes, (std::vector<uint8_t>{platform::DeviceInterfaceDetailFixedSize, 0, 0, 0, 0, 0}));
    }
}

TEST_F(DeviceScanTest, TheCardsFilterPassesOnlyTheCards) {
    // Both ids have to match. One device shares only the vendor, another only the product, and the
    // path in upper case yields no ids at all.
    emulator::AddDevice(emulator::UsbPath(0x0483, 0x5740, u"same-vendor"));
    emulator::AddCard(emulator::CardPath(u"1"));
    emulator::AddDevice(u"\\\\?\\usb#VID_0483&PID_A2A1#upper");
    emulator::AddDevice(emulator::UsbPath(0x1234, 0xA2A1, u"same-product"));
    emulator::AddCard(emulator::CardPath(u"2"));
    scan.vendorFilter = CardVendorId;
    scan.productFilter = CardProductId;
    EXPECT_EQ(Scan(scan), (std::vector<std::u16string>{emulator::CardPath(u"1"), emulator::CardPath(u"2")}));
    EXPECT_EQ(scan.error, ErrorCode::Ok);
    EXPECT_EQ(scan.port.next, 6u);  // each interface asked for once, and one past the end
}

TEST_F(DeviceScanTest, ADeviceFailingTheFilterAtTheEndLeavesItsIdsInDevice) {
    emulator::AddDevice(emulator::UsbPath(0x0483, 0x5740, u"last"));
    scan.vendorFilter = CardVendorId;
    scan.productFilter = CardProductId;
    EXPECT_FALSE(NextDevice(scan));
    EXPECT_EQ(scan.error, ErrorCode::Ok);
    // The ids are written before the filter looks at them. After a false result scan.device may
    // therefore describe a device that was passed over, and must not be taken as a find.
    EXPECT_EQ(scan.device.vendorId, 0x0483);
    EXPECT_EQ(scan.device.productId, 0x5740);
}

TEST_F(DeviceScanTest, AnEnumerationFailureEndsTheScanWithItsCode) {
    emulator::AddCard(emulator::CardPath(u"1"));
    emulator::AddCard(emulator::CardPath(u"2"));
    emulator::AddCard(emulator::CardPath(u"3"));
    emulator::SetEnumerationFault(1, emulator::Fault{21});
    EXPECT_EQ(Scan(scan), std::vector<std::u16string>{emulator::CardPath(u"1")});
    EXPECT_EQ(scan.error, ErrorCode::NotReady);
    // The index moves on before the result is judged. The failure at index 1 leaves it at 2, and
    // card 3 is never asked for.
    EXPECT_EQ(scan.port.next, 2u);  // already past the failing index
}

TEST_F(DeviceScanTest, PathsUpTo259UnitsFitALongerOneIsPassedOver) {
    std::u16string prefix = emulator::CardPath(u"");
    // Fills the path up to exactly 259 units, the longest that fits. One more unit makes it too
    // long.
    std::u16string longest = prefix + std::u16string(259 - prefix.size(), u'x');
    std::u16string tooLong = longest + u"y";
    emulator::AddCard(tooLong);
    emulator::AddCard(longest);
    emulator::AddCard(tooLong + u"z");
    emulator::AddCard(emulator::CardPath(u"after"));
    EXPECT_EQ(Scan(scan), (std::vector<std::u16string>{longest, emulator::CardPath(u"after")}));
    EXPECT_EQ(scan.error, ErrorCode::Ok);
    // Four interfaces and the end make five. A path that does not fit is neither tried again nor
    // treated as an error.
    EXPECT_EQ(scan.port.next, 5u);  // each asked for once
}

TEST_F(DeviceScanTest, ADetailFailureEndsTheScanWithItsCode) {
    emulator::AddCard(emulator::CardPath(u"1"));
    // Unlike a path that is too long, any such failure to read the details ends the scan, here
    // with number 8 as OutOfMemory.
    emulator::SetDetailFault(0, emulator::Fault{8});
    EXPECT_FALSE(NextDevice(scan));
    EXPECT_EQ(scan.error, ErrorCode::OutOfMemory);
}

TEST_F(DeviceScanTest, NoSetMeansTheEnumerationFailsAndTheNextStepTriesAgain) {
    emulator::AddCard(emulator::CardPath(u"1"));
    emulator::SetClassDevsFault(emulator::Fault{8, 0, 1});
    EXPECT_FALSE(NextDevice(scan));
    // The failed creation is not reported itself. The scan goes on with the invalid handle, and
    // the code comes from the enumeration that refuses it, so the planted number 8 does not
    // appear.
    EXPECT_EQ(scan.error, ErrorCode::InvalidHandle);  // the enumeration on the invalid set
    EXPECT_FALSE(platform::IsValidHandle(scan.port.handle));

    EXPECT_TRUE(NextDevice(scan));
    EXPECT_EQ(PathOf(scan.device), emulator::CardPath(u"1"));
    // The failed attempt did not use up an index, so the retry starts with the first interface and
    // ends at 1.
    EXPECT_EQ(scan.port.next, 1u);
}

TEST_F(DeviceScanTest, NoDevicesEndsAtOnce) {
    EXPECT_FALSE(NextDevice(scan));
    // Running out of interfaces is the regular end and leaves the error at Ok, even when there was
    // none to begin with.
    EXPECT_EQ(scan.error, ErrorCode::Ok);
    EXPECT_EQ(emulator::CallNames(), (std::vector<std::string>{"SetupDiGetClassDevsW", "SetupDiEnumDeviceInterfaces"}));
}

TEST_F(DeviceScanTest, DestroyingTheSetTwiceMakesOneCall) {
    // This step is needed to create the set. The first destroy then has to invalidate the handle,
    // so that the second finds nothing to release.
    EXPECT_FALSE(NextDevice(scan));
    DestroyScanSet(scan);
    DestroyScanSet(scan);
    EXPECT_EQ(CallsTo("SetupDiDestroyDeviceInfoList"), 1u);
}

}  // namespace
