/*
 * Runs card sessions and vendor requests against an emulated Windows and an emulated card. Open
 * turns a CardEntry into a file handle, and Initialise must follow it to add the WinUSB handle
 * that SendRequest and SwitchMode depend on. The tests read the emulator's call log to see which
 * system calls were made, in what order and with which bytes, so the log is cleared after the
 * preparation whenever only later calls matter. Faults planted in the card model show how Windows
 * error numbers turn into ErrorCode values, with number 0 treated differently from one request to
 * another.
 */
#include "usb/card_session.h"

#include "tests/usb/usb_fixture.h"
#include "usb/vendor_request.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(VendorRequest, PacketsInWireOrder) {
    // A setup packet is eight bytes: request type, request code, then value, index and length as
    // 16-bit numbers with the low byte first. The top bit of the type gives the direction, so 0xC0
    // reads from the card and 0x40 writes to it. The length 0x24, 0x00 here asks for up to 36
    // bytes, and the 276 of the last check appears as 0x14, 0x01 because 276 is 0x0114.
    EXPECT_EQ(WireBytes(RequestIdentity), (Bytes{0xC0, 0x01, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00}));
    EXPECT_EQ(WireBytes(RequestSwitchMode(CardMode::Bootloader)),
              (Bytes{0x40, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(WireBytes(RequestSwitchMode(CardMode::Application)),
              (Bytes{0x40, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(WireBytes(RequestStartUpdate), (Bytes{0x40, 0x65, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}));
    // A block whose length field is 256 carries 276 bytes.
    EXPECT_EQ(WireBytes(RequestWriteBlock(256 + BlockPayloadOverhead)),
              (Bytes{0x40, 0x66, 0x00, 0x00, 0x00, 0x00, 0x14, 0x01}));
}

// Plugs in one card and builds by hand the entry that a scan would have delivered, so the session
// tests depend on neither the scan nor an identity request.
class CardSessionTest : public OneCardTest {
  protected:
    void SetUp() override {
        OneCardTest::SetUp();
        card = PlugCard(TestCard().Serial(42));
        entry = EntryAt(path);
        // Open copies the info from the entry, so the serial number is set here to give the tests
        // a value they can recognise in the session.
        entry.info.serialNumber = 42;
        entry.info.mode = CardMode::Application;
    }

    // A session ready for transfers, with the log cleared.
    void OpenReady(CardSession& session) {
        ASSERT_EQ(Open(session, entry), ErrorCode::Ok);
        ASSERT_EQ(Initialise(session), ErrorCode::Ok);
        emulator::ClearCallLog();
    }

    // Names the emulated card, so that a test can plant faults in it or read what it received.
    emulator::DeviceId card = 0;
    CardEntry entry{};
};

TEST_F(CardSessionTest, SendRequestTestsHandleThenArgumentsWithoutCallingWindows) {
    uint8_t data[4] = {};
    struct Case {
        bool ready;
        uint8_t* buffer;
        uint16_t length;
        ErrorCode expected;
    };
    // The order of the rows matters: one session serves them all and is initialised at the first
    // ready row, so rows that need a missing WinUSB handle must stay in front.
    const Case cases[] = {
        {false, data, 0, ErrorCode::NotOpen},  // no WinUSB handle wins over wrong arguments
        {false, nullptr, 4, ErrorCode::NotOpen},     {false, data, 4, ErrorCode::NotOpen},
        {true, data, 0, ErrorCode::InvalidArgument}, {true, nullptr, 4, ErrorCode::InvalidArgument},
    };
    // A length over 0xFFFF cannot be asked for: the packet's own field is the length.
    static_assert(sizeof VendorRequest{}.length == 2);
    CardSession session;
    ASSERT_EQ(Open(session, entry), ErrorCode::Ok);  // a file handle, but no WinUSB handle yet
    for (const Case& c : cases) {
        if (c.ready && !platform::IsValidHandle(session.link.usbHandle)) {
            ASSERT_EQ(Initialise(session), ErrorCode::Ok);
        }
        // Cleared after a possible Initialise, so the empty log checked below speaks for
        // SendRequest alone.
        emulator::ClearCallLog();
        TransferResult result = SendRequest(session.link, RequestWriteBlock(c.length), c.buffer);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.code, c.expected) << "length " << c.length;
        EXPECT_TRUE(emulator::CallLog().empty());
    }
}

TEST_F(CardSessionTest, SendRequestSendsTheBlockAndCountsItsBytes) {
    emulator::ChangeCard(card,
                         [](emulator::CardModel& model) { model.identity.mode = ModeByte(CardMode::Bootloader); });
    CardSession session;
    OpenReady(session);
    uint8_t start[StartPayloadLength] = {1};
    uint32_t sent = 0;
    // The start request goes straight to the platform call, which leaves SendRequest with the
    // block as its only work in this test.
    ASSERT_TRUE(platform::WinUsb_ControlTransfer(session.link.usbHandle, RequestStartUpdate, start, sizeof start, &sent,
                                                 nullptr));

    Bytes block(276);
    // The bytes count upwards and wrap at 256, so bytes 256 to 275 repeat 0 to 19. A shifted,
    // shortened or reordered block would therefore not compare equal.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    emulator::ClearCallLog();
    TransferResult result = SendRequest(session.link, RequestWriteBlock(276), block.data());
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.value, 276u);

    auto calls = CallsNamed("WinUsb_ControlTransfer");
    ASSERT_EQ(calls.size(), 1u);
    // The log holds the eight setup bytes followed by the data, 284 bytes for this block.
    Bytes expected = WireBytes(RequestWriteBlock(276));
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(calls[0].bytes, expected);
    EXPECT_EQ(emulator::CardState(card).blocks, std::vector<Bytes>{block});
}

TEST_F(CardSessionTest, SendRequestWithoutDataStage) {
    CardSession session;
    OpenReady(session);
    // A null buffer is accepted here because the length in the packet is 0. Buffer and length have
    // to agree: the table test above shows that a buffer with length 0, or a length without a
    // buffer, is refused.
    TransferResult result = SendRequest(session.link, RequestSwitchMode(CardMode::Bootloader), nullptr);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.value, 0u);
    auto calls = CallsNamed("WinUsb_ControlTransfer");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bytes, WireBytes(RequestSwitchMode(CardMode::Bootloader)));
}

TEST_F(CardSessionTest, SendRequestFailureCarriesTheMappedError) {
    struct Case {
        uint32_t win32;
        ErrorCode expected;
    };
    // WinUSB's own numbers reach the engine as what they mean; a block
    // refused without an error number was not accepted: a failure.
    for (Case c : {Case{258, ErrorCode::TimedOut}, Case{121, ErrorCode::TimedOut}, Case{1167, ErrorCode::NoDevice},
                   Case{31, ErrorCode::Stalled}, Case{170, ErrorCode::Busy}, Case{995, ErrorCode::Cancelled},
                   Case{1, ErrorCode::Failed}, Case{0, ErrorCode::UnreportedFailure}}) {
        // Each case overwrites the fault of the one before, and its session ends with the loop
        // body, so the handles are released before the next case opens the card again.
        emulator::ChangeCard(card, [&](emulator::CardModel& model) {
            model.requestFaults[WriteBlockRequestCode] = emulator::Fault{c.win32};
        });
        CardSession session;
        OpenReady(session);
        uint8_t data[20] = {};
        TransferResult result = SendRequest(session.link, RequestWriteBlock(sizeof data), data);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.code, c.expected) << "Win32 error " << c.win32;
    }
}

TEST_F(CardSessionTest, EachRequestSaysWhetherARefusalWithoutErrorNumberWasSent) {
    uint8_t data[IdentityCapacity] = {};
    struct Case {
        const char* what;
        VendorRequest request;
        uint8_t* data;
        ErrorCode expected;
    };
    // Number 0 means the call failed without giving a reason. Identity and switch requests pass it
    // as Ok because something later settles the outcome: an identity answer of no bytes, for
    // example, is then refused for its length. Start and block requests have to report it, or an
    // update would go on with data the card never took.
    const Case cases[] = {
        {"identity: its byte count decides", RequestIdentity, data, ErrorCode::Ok},
        {"switch: the card's answers afterwards decide", RequestSwitchMode(CardMode::Bootloader), nullptr,
         ErrorCode::Ok},
        {"start: no blocks for a card not ready", RequestStartUpdate, data, ErrorCode::UnreportedFailure},
        {"block: only accepted blocks count", RequestWriteBlock(20), data, ErrorCode::UnreportedFailure},
    };
    for (const Case& c : cases) {
        emulator::ChangeCard(card, [&](emulator::CardModel& model) {
            model.identity.mode = ModeByte(CardMode::Bootloader);
            // The fault is filed under the code of the request being tested. Faults from earlier
            // rows stay in the model but do no harm, since each row sends only its own request.
            model.requestFaults[c.request.request] = emulator::Fault{0};
        });
        CardSession session;
        OpenReady(session);
        EXPECT_EQ(SendRequest(session.link, c.request, c.data).code, c.expected) << c.what;
    }
}

TEST_F(CardSessionTest, OpenAsksForReadWriteSharedOverlappedAccess) {
    CardSession session;
    ASSERT_EQ(Open(session, entry), ErrorCode::Ok);
    // The number comes from the entry. Without Initialise there is no WinUSB handle through which
    // the card could have been asked.
    EXPECT_EQ(session.info.serialNumber, 42u);
    auto opens = CallsNamed("CreateFileW");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].text, path);
    // The log packs two arguments into one value, with the access rights in the upper 32 bits and
    // the flags in the lower 32.
    EXPECT_EQ(opens[0].value,
              (uint64_t{platform::GENERIC_READ | platform::GENERIC_WRITE} << 32) | platform::FILE_FLAG_OVERLAPPED);
    // share, creation, security attributes given, template given
    EXPECT_EQ(opens[0].bytes,
              (Bytes{platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_EXISTING, 0, 0}));
}

TEST_F(CardSessionTest, OpenOfAMissingPathLeavesInfoAsItWas) {
    CardSession session;
    // The 7 marks the old info and the 99 below marks the new. Finding 7 afterwards proves that
    // info is replaced only once the file has been opened.
    session.info.serialNumber = 7;
    CardEntry missing = EntryAt(emulator::CardPath(u"gone"));
    missing.info.serialNumber = 99;
    EXPECT_EQ(Open(session, missing), ErrorCode::NotFound);
    EXPECT_EQ(session.info.serialNumber, 7u);
    EXPECT_FALSE(platform::IsValidHandle(session.link.fileHandle));
    EXPECT_EQ(CallsTo("WinUsb_Initialize"), 0u);
}

TEST_F(CardSessionTest, OpenOnAnOpenSessionReleasesWinUsbThenFileFirst) {
    CardSession session;
    OpenReady(session);
    ASSERT_EQ(Open(session, entry), ErrorCode::Ok);
    EXPECT_EQ(emulator::CallNames(), (std::vector<std::string>{"WinUsb_Free", "CloseHandle", "CreateFileW"}));
    // The reopened session has a new file handle only, so Initialise has to be called again before
    // any transfer.
    EXPECT_FALSE(platform::IsValidHandle(session.link.usbHandle));
}

TEST_F(CardSessionTest, InitialiseFailureIsMapped) {
    // The fault sits in WinUsb_Initialize, so Open still succeeds, and number 5 comes back from
    // Initialise as AccessDenied.
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.initialiseFault = emulator::Fault{5}; });
    CardSession session;
    ASSERT_EQ(Open(session, entry), ErrorCode::Ok);
    EXPECT_EQ(Initialise(session), ErrorCode::AccessDenied);
    EXPECT_FALSE(platform::IsValidHandle(session.link.usbHandle));
}

TEST_F(CardSessionTest, SwitchModeNeedsWinUsb) {
    CardSession session;
    ASSERT_EQ(Open(session, entry), ErrorCode::Ok);
    emulator::ClearCallLog();
    EXPECT_EQ(SwitchMode(session, CardMode::Bootloader), ErrorCode::NotOpen);
    EXPECT_TRUE(emulator::CallLog().empty());
}

TEST_F(CardSessionTest, SwitchModeSendsTheRequestAndTheCardRestarts) {
    CardSession session;
    OpenReady(session);
    EXPECT_EQ(SwitchMode(session, CardMode::Bootloader), ErrorCode::Ok);
    auto calls = CallsNamed("WinUsb_ControlTransfer");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bytes, WireBytes(RequestSwitchMode(CardMode::Bootloader)));
    // Shows the card's side of the exchange: the mode byte arrived exactly once.
    EXPECT_EQ(emulator::CardState(card).switchRequests, Bytes{ModeByte(CardMode::Bootloader)});
}

TEST_F(CardSessionTest, SwitchModeFailureIsMappedAndErrorZeroCountsAsSuccess) {
    CardSession session;
    OpenReady(session);
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        // A fault written this way hits one call and is then used up, so the second part plants a
        // new one. The error number 0 counts as success because the card's later answers tell
        // whether it switched.
        model.requestFaults[SwitchModeRequestCode] = emulator::Fault{258, 0, 1};
    });
    EXPECT_EQ(SwitchMode(session, CardMode::Bootloader), ErrorCode::TimedOut);
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        model.requestFaults[SwitchModeRequestCode] = emulator::Fault{0, 0, 1};
    });
    EXPECT_EQ(SwitchMode(session, CardMode::Bootloader), ErrorCode::Ok);
}

TEST_F(CardSessionTest, CloseReleasesWinUsbBeforeTheFileAndZeroesInfo) {
    CardSession session;
    OpenReady(session);
    Close(session);
    // The WinUSB handle is built on the file handle, so it has to be freed first.
    EXPECT_EQ(emulator::CallNames(), (std::vector<std::string>{"WinUsb_Free", "CloseHandle"}));
    EXPECT_EQ(session.info.serialNumber, 0u);
    EXPECT_FALSE(platform::IsValidHandle(session.link.fileHandle));
    EXPECT_FALSE(platform::IsValidHandle(session.link.usbHandle));

    emulator::ClearCallLog();
    Close(session);  // a closed session: no call, info stays zero
    EXPECT_TRUE(emulator::CallLog().empty());
    const CardInfo zero{};
    // Comparing the whole structure covers the fields that no check names, so a field added to
    // CardInfo is included as well.
    EXPECT_EQ(std::memcmp(&session.info, &zero, sizeof zero), 0);
}

TEST_F(CardSessionTest, ASessionReleasesItsHandlesWhenItEnds) {
    {
        CardSession session;
        OpenReady(session);
    }
    // OpenReady cleared the log, so these two calls can only come from the end of the session's
    // scope.
    EXPECT_EQ(emulator::CallNames(), (std::vector<std::string>{"WinUsb_Free", "CloseHandle"}));
}

TEST_F(CardSessionTest, ReleasingALinkTwiceIsHarmless) {
    // This link never gets a WinUSB handle, so its release is a single CloseHandle. The first
    // release has to mark the file handle invalid, or the second would close it again.
    UsbLink link = ClosedLink();
    ASSERT_EQ(OpenPath(link, entry.device.path), ErrorCode::Ok);
    ReleaseLink(link);
    ReleaseLink(link);
    EXPECT_EQ(emulator::CallNames(), (std::vector<std::string>{"CreateFileW", "CloseHandle"}));
}

}  // namespace
