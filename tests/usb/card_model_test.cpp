// The emulated card, as the update engine and the end-to-end tests rely on it.
#include "tests/usb/usb_fixture.h"
#include "usb/card_session.h"
#include "usb/device_scan.h"
#include "usb/identity.h"
#include "usb/vendor_request.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One plugged card with serial 5 and version 0x0110 that needs 800 ms to restart. The helpers
// reach it through the program's own session and query code, while the tests set faults with
// ChangeCard and read back what the card recorded with CardState.
class CardModelTest : public OneCardTest {
  protected:
    void SetUp() override {
        OneCardTest::SetUp();
        card = PlugCard(TestCard().Serial(5).Version(0x0110));
        emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 800; });
    }

    // An ASSERT that fails here returns from this helper only: the test is marked as failed, but
    // its body carries on with the next line.
    void OpenReady(CardSession& session) {
        ASSERT_EQ(Open(session, EntryAt(path)), ErrorCode::Ok);
        ASSERT_EQ(Initialise(session), ErrorCode::Ok);
    }

    // Sends a request with a data stage straight through WinUSB, as the update does.
    bool Send(CardSession& session, const platform::SetupPacket& packet, Bytes data) {
        // The data is taken by value because the transfer wants a writable buffer. A refusal shows
        // as a false result, with the reason left in GetLastError, so read that before making
        // another platform call.
        uint32_t sent = 0;
        return platform::WinUsb_ControlTransfer(session.link.usbHandle, packet, data.data(),
                                                static_cast<uint32_t>(data.size()), &sent, nullptr);
    }

    // Asks the card to restart in `mode` and lets go of it, as the update does.
    void Switch(CardMode mode) {
        CardSession session;
        OpenReady(session);
        ASSERT_EQ(SwitchMode(session, mode), ErrorCode::Ok);
    }

    // The card's answer now, or the query's failure.
    ErrorCode Ask(CardEntry& entry) { return QueryIdentity(entry, RefTo(path)); }

    bool Enumerated() {
        // Looks for the first device only, which is enough with a single card plugged in. The scan
        // set is destroyed whether or not a card was found.
        DeviceScan scan = NewDeviceScan();
        bool found = NextDevice(scan);
        DestroyScanSet(scan);
        return found;
    }

    // Names the place in the emulator rather than one identity: it stays valid across restarts,
    // unplugging and SwapCard.
    emulator::DeviceId card = 0;
};

// The version goes in low byte first: 0x0234 gives 0x34 in byte 2 and 0x02 in byte 3. The bytes
// after it hold 0xA5, so a comparison with the recorded payload also shows that the rest arrived
// unchanged.
Bytes StartPayload(uint16_t version) {
    Bytes payload(StartPayloadLength, 0xA5);
    payload[0] = 1;
    payload[1] = 0;
    payload[2] = static_cast<uint8_t>(version);
    payload[3] = static_cast<uint8_t>(version >> 8);
    return payload;
}

TEST_F(CardModelTest, ARestartTakesItsTimeOnTheVirtualClock) {
    Switch(CardMode::Bootloader);
    CardEntry entry{};
    EXPECT_EQ(Ask(entry), ErrorCode::NotFound);
    EXPECT_FALSE(Enumerated());
    // 799 ms is one short of the restart time set in SetUp, and the single millisecond after it
    // completes the 800, so the two steps pin the moment of return exactly.
    emulator::AdvanceMilliseconds(799);
    EXPECT_EQ(Ask(entry), ErrorCode::NotFound);
    emulator::AdvanceMilliseconds(1);
    EXPECT_TRUE(Enumerated());
    ASSERT_EQ(Ask(entry), ErrorCode::Ok);
    EXPECT_EQ(entry.info.mode, CardMode::Bootloader);
    EXPECT_EQ(entry.info.serialNumber, 5u);
    EXPECT_EQ(emulator::CardState(card).restarts, 1u);
}

TEST_F(CardModelTest, AfterAnUpdateItRunsAndReportsTheNewImage) {
    Switch(CardMode::Bootloader);
    emulator::AdvanceMilliseconds(800);
    // The blocks hold nothing but filler, so the version 0x0234 reported at the end can only have
    // come from the start payload.
    const Bytes blocks[] = {Bytes(1044, 0x11), Bytes(20, 0x22)};
    {
        CardSession session;
        OpenReady(session);
        ASSERT_TRUE(Send(session, RequestStartUpdate, StartPayload(0x0234)));
        for (const Bytes& block : blocks) {
            ASSERT_TRUE(Send(session, RequestWriteBlock(static_cast<uint16_t>(block.size())), block));
        }
        // The new version is looked for only after this switch and the restart it causes.
        ASSERT_EQ(SwitchMode(session, CardMode::Application), ErrorCode::Ok);
    }
    emulator::AdvanceMilliseconds(800);
    CardEntry entry{};
    ASSERT_EQ(Ask(entry), ErrorCode::Ok);
    EXPECT_EQ(entry.info.mode, CardMode::Application);
    EXPECT_EQ(entry.info.firmwareVersion, 0x0234);

    emulator::CardModel state = emulator::CardState(card);
    EXPECT_EQ(state.startPayload, StartPayload(0x0234));
    EXPECT_EQ(state.blocks, (std::vector<Bytes>{blocks[0], blocks[1]}));
    // Both switches are on record in the order sent, the first from the Switch helper and the
    // second from the session above.
    EXPECT_EQ(state.switchRequests, (Bytes{ModeByte(CardMode::Bootloader), ModeByte(CardMode::Application)}));
}

TEST_F(CardModelTest, ACardRefusesWhatItsModeDoesNotTake) {
    struct Case {
        const char* what;
        CardMode mode;
        bool startFirst;
        platform::SetupPacket packet;
        Bytes data;
    };
    // The cases share one card and their order matters: the block before a start comes ahead of
    // the only case that starts an update. That case starts first so that its 19 bytes are the
    // reason for the refusal, as 20 bytes are taken elsewhere in these tests. The packets written
    // out by hand begin with 0x40, a vendor request that sends data to the device.
    const Case cases[] = {
        {"start in the application", CardMode::Application, false, RequestStartUpdate, StartPayload(1)},
        {"start of 15 bytes", CardMode::Bootloader, false, platform::SetupPacket{0x40, 0x65, 0, 0, 15}, Bytes(15)},
        {"block before a start", CardMode::Bootloader, false, RequestWriteBlock(20), Bytes(20)},
        {"block of 19 bytes", CardMode::Bootloader, true, RequestWriteBlock(19), Bytes(19)},
        {"unknown request", CardMode::Bootloader, false, platform::SetupPacket{0x40, 0x42, 0, 0, 1}, Bytes(1)},
        {"switch to mode 3", CardMode::Bootloader, false, platform::SetupPacket{0x40, 0x05, 3, 0, 1}, Bytes(1)},
        {"identity sent to the card", CardMode::Bootloader, false, platform::SetupPacket{0x40, 0x01, 1, 0, 1},
         Bytes(1)},
    };
    for (const Case& c : cases) {
        // Setting the mode in the model puts the card there at once, with no restart to wait for.
        emulator::ChangeCard(card, [&](emulator::CardModel& model) { model.identity.mode = ModeByte(c.mode); });
        CardSession session;
        OpenReady(session);
        if (c.startFirst) {
            ASSERT_TRUE(Send(session, RequestStartUpdate, StartPayload(1)));
        }
        EXPECT_FALSE(Send(session, c.packet, c.data)) << c.what;
        EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE) << c.what;
        // A refused block must not be recorded either, or a test counting blocks would take it for
        // one that arrived.
        EXPECT_TRUE(emulator::CardState(card).blocks.empty()) << c.what;
    }
}

TEST_F(CardModelTest, AFaultCanSkipCallsAndFailWithErrorZero) {
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        model.identity.mode = ModeByte(CardMode::Bootloader);
        // The fields are the error code, the calls let through first and the number of failures.
        // With 0, 2 and 1, blocks one and two pass, the third fails with error 0 and the fourth
        // passes, which leaves three on record.
        model.requestFaults[WriteBlockRequestCode] = emulator::Fault{0, 2, 1};  // the third block only
    });
    CardSession session;
    OpenReady(session);
    ASSERT_TRUE(Send(session, RequestStartUpdate, StartPayload(1)));
    std::vector<bool> sent;
    for (int i = 0; i < 4; ++i) {
        sent.push_back(Send(session, RequestWriteBlock(20), Bytes(20, static_cast<uint8_t>(i))));
        if (!sent.back()) {
            // With error 0 the last error looks like success, so only the transfer's own result
            // tells that the block failed.
            EXPECT_EQ(platform::GetLastError(), 0u);
        }
    }
    EXPECT_EQ(sent, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(emulator::CardState(card).blocks.size(), 3u);
}

TEST_F(CardModelTest, OpensCanBeRefusedForSomeTries) {
    // Error 5 is access denied, with no opens let through first and two refused. Each query uses
    // up one refusal, so the third gets its answer.
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.openFault = emulator::Fault{5, 0, 2}; });
    CardEntry entry{};
    EXPECT_EQ(Ask(entry), ErrorCode::AccessDenied);
    EXPECT_EQ(Ask(entry), ErrorCode::AccessDenied);
    EXPECT_EQ(Ask(entry), ErrorCode::Ok);
}

TEST_F(CardModelTest, ACardThatNeverComesBackReturnsWhenPluggedIn) {
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.neverReturns = true; });
    Switch(CardMode::Bootloader);
    // A full minute, far beyond the 800 ms restart, shows that waiting alone does not bring this
    // card back.
    emulator::AdvanceMilliseconds(60'000);
    CardEntry entry{};
    EXPECT_EQ(Ask(entry), ErrorCode::NotFound);
    emulator::Plug(card);
    ASSERT_EQ(Ask(entry), ErrorCode::Ok);
    // The switch was taken before the card went away, so it returns in the mode it was asked for.
    EXPECT_EQ(entry.info.mode, CardMode::Bootloader);
}

TEST_F(CardModelTest, ACardCanComeBackInTheWrongMode) {
    // The return mode overrides the requested one: asked for its bootloader, the card restarts and
    // comes back in its application.
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.returnMode = ModeByte(CardMode::Application); });
    Switch(CardMode::Bootloader);
    emulator::AdvanceMilliseconds(800);
    CardEntry entry{};
    ASSERT_EQ(Ask(entry), ErrorCode::Ok);
    EXPECT_EQ(entry.info.mode, CardMode::Application);
}

TEST_F(CardModelTest, ACardCanKeepItsOldFirmwareOrComeBackAsAnother) {
    // Takes the image and comes back at its old version.
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        // The card begins in its bootloader without a restart, so the switch to the application
        // below is the first one it makes.
        model.keepsOldFirmware = true;
        model.identity.mode = ModeByte(CardMode::Bootloader);
    });
    {
        CardSession session;
        OpenReady(session);
        ASSERT_TRUE(Send(session, RequestStartUpdate, StartPayload(0x0234)));
        ASSERT_TRUE(Send(session, RequestWriteBlock(20), Bytes(20)));
        ASSERT_EQ(SwitchMode(session, CardMode::Application), ErrorCode::Ok);
    }
    emulator::AdvanceMilliseconds(800);
    CardEntry entry{};
    ASSERT_EQ(Ask(entry), ErrorCode::Ok);
    EXPECT_EQ(entry.info.mode, CardMode::Application);
    // The version is still the one from SetUp, although the start named 0x0234 and the block was
    // recorded. Accepted transfers alone therefore do not prove an update.
    EXPECT_EQ(entry.info.firmwareVersion, 0x0110);
    EXPECT_EQ(emulator::CardState(card).blocks.size(), 1u);

    // Comes back from its next restart, and only that one, as another card.
    emulator::CardIdentity other = TestCard().Serial(999).AnswerLength(36);
    emulator::ChangeCard(card, [&](emulator::CardModel& model) { model.returnsAs = other; });
    Switch(CardMode::Bootloader);
    emulator::AdvanceMilliseconds(800);
    ASSERT_EQ(Ask(entry), ErrorCode::Ok);
    EXPECT_EQ(entry.info.mode, CardMode::Bootloader);
    // The long form marks the answer as the other card's, while the mode above still follows the
    // switch. The replacement is cleared once used, so a later restart does not repeat it.
    EXPECT_EQ(entry.info.longForm, 1);
    EXPECT_FALSE(emulator::CardState(card).returnsAs.has_value());

    // Swapped for a third card at its path: what was open on the card that
    // left reaches nothing.
    CardSession stale;
    // Opened before the swap on purpose, so that its handles belong to the card about to leave.
    OpenReady(stale);
    emulator::SwapCard(card, TestCard().Serial(7));
    EXPECT_EQ(SwitchMode(stale, CardMode::Application), ErrorCode::NoDevice);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_DEVICE_NOT_CONNECTED);
    Close(stale);
    ASSERT_EQ(Ask(entry), ErrorCode::Ok);
    EXPECT_EQ(entry.info.serialNumber, 7u);
    // The card that left had recorded switches of its own. An empty record shows that the newcomer
    // starts afresh and that the stale request did not reach it.
    EXPECT_TRUE(emulator::CardState(card).switchRequests.empty());
}

TEST_F(CardModelTest, ASwitchCanFailAndHappenAllTheSame) {
    emulator::ChangeCard(card, [](emulator::CardModel& model) {
        // The last field lets the request take effect although it reports error 31. The caller
        // sees a stall while the card restarts once, so a failed switch does not prove that the
        // card stayed in its mode.
        model.requestFaults[SwitchModeRequestCode] = emulator::Fault{31, 0, emulator::Always, true};
    });
    CardSession session;
    OpenReady(session);
    EXPECT_EQ(SwitchMode(session, CardMode::Bootloader), ErrorCode::Stalled);
    EXPECT_EQ(emulator::CardState(card).restarts, 1u);
}

TEST_F(CardModelTest, HandlesFromBeforeARestartAreStale) {
    CardSession session;
    OpenReady(session);
    ASSERT_EQ(SwitchMode(session, CardMode::Bootloader), ErrorCode::Ok);
    // The card is back by now, so the refusal below comes from the old handles and not from a
    // missing card.
    emulator::AdvanceMilliseconds(800);
    EXPECT_EQ(SwitchMode(session, CardMode::Application), ErrorCode::NoDevice);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_DEVICE_NOT_CONNECTED);
    Close(session);  // releasing stale handles still works
}

TEST_F(CardModelTest, AnUnpluggedCardIsGoneUntilPluggedInAgain) {
    emulator::Unplug(card);
    CardEntry entry{};
    EXPECT_EQ(Ask(entry), ErrorCode::NotFound);
    EXPECT_FALSE(Enumerated());
    emulator::Plug(card);
    EXPECT_EQ(Ask(entry), ErrorCode::Ok);
}

TEST_F(CardModelTest, ReleasesOutOfOrderAreCounted) {
    CardSession session;
    OpenReady(session);
    platform::CloseHandle(session.link.fileHandle);
    // Marks the file handle as already closed, so that Close releases only the USB handle. That
    // handle now goes after the file it was opened on, which counts as the one violation.
    session.link.fileHandle = platform::InvalidHandle();
    Close(session);
    EXPECT_EQ(emulator::ReleaseOrderViolations(), 1u);
    // Comes after the check, because it starts the emulator over.
    emulator::Reset();
}

}  // namespace
