/*
 * Checks how a card's identity answer is decoded and how it is fetched. DecodeIdentity picks the
 * layout from the answer's length alone and leaves its output untouched when the length is
 * unknown. QueryIdentity opens the device, asks once and releases both handles, while AskIdentity
 * sends the same request through a session that is already open and leaves it open. The tests
 * change one answer length or plant one fault at a time, then compare the result, the fields
 * written and the system calls made.
 */
#include "usb/identity.h"

#include "tests/usb/usb_fixture.h"
#include "text/text_buffer.h"
#include "text/version_text.h"
#include "usb/vendor_request.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An answer in the short layout, all 36 bytes of it; a shorter form is a prefix.
Bytes ShortLayout() {
    // Numbers are stored with the low byte first, so 0x34, 0x12 reads as 0x1234. The fields up to
    // the end of the unique id take 28 bytes, the shortest form, and the extension word follows at
    // offset 28.
    return Bytes{
        0x02, 0x05,                                                              // mode, card type
        0x34, 0x12,                                                              // deviceWord
        0x23, 0x01,                                                              // firmware version
        0xAB, 0x07,                                                              // deviceByte, hardware revision
        0x78, 0x56, 0x34, 0x12,                                                  // deviceLong
        0x10, 0x27, 0x00, 0x00,                                                  // serial number 10000
        0x0A, 0xF5, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF,  // unique id
        0xCD, 0xAB,                                                              // extension word
        0x11, 0x22, 0x33, 0x44,                                                  // not read
        0x55, 0x66,
    };
}

Bytes LongLayout() {
    Bytes answer = ShortLayout();
    const char text[] = "MV-ABCDEFGHIJKLMNOPQRSTU";
    // The long form has 24 characters of text from offset 12 to the end at 36. They replace the
    // serial number, the binary id and the extension word, and no terminator is copied because
    // there is no room for one.
    std::copy(text, text + 24, answer.begin() + 12);
    return answer;
}

// Every field set to something no answer gives, to see which ones are written.
CardInfo Scribbled() {
    CardInfo info;
    // A field the decoder skips keeps 0xEE in each byte, which sets it apart from a field written
    // as 0.
    std::memset(&info, 0xEE, sizeof info);
    return info;
}

// Reads up to the first zero byte, so it relies on the decoder having terminated the id.
std::string UniqueIdOf(const CardInfo& info) { return std::string(reinterpret_cast<const char*>(info.uniqueId)); }

TEST(DecodeIdentity, ShortFormsWriteEveryFieldAndTheIdAsHex) {
    for (uint32_t length : {ShortIdentityLength, ExtendedIdentityLength}) {
        CardInfo info = Scribbled();
        ASSERT_TRUE(DecodeIdentity(ShortLayout().data(), length, info));
        EXPECT_EQ(ModeByte(info.mode), 2);
        EXPECT_EQ(info.cardType, 5);
        EXPECT_EQ(info.deviceWord, 0x1234);
        EXPECT_EQ(info.firmwareVersion, 0x0123);
        EXPECT_EQ(info.deviceByte, 0xABu);
        EXPECT_EQ(info.hardwareRevision, 7u);
        EXPECT_EQ(info.deviceLong, 0x12345678u);
        EXPECT_EQ(info.serialNumber, 10000u);
        // The twelve id bytes become 24 hex digits, each byte high digit first and with its
        // leading zero kept. The terminator therefore belongs at index 24.
        EXPECT_EQ(UniqueIdOf(info),
                  "0AF500012345678"
                  "9ABCDEFFF");  // 0x0A gives "0A", 0xF5 "F5"
        EXPECT_EQ(info.uniqueId[24], 0);
        EXPECT_EQ(info.longForm, 0);
        // The 28-byte form has no extension word, and the field is set to 0 instead of keeping its
        // old content.
        EXPECT_EQ(info.extensionWord, length == ExtendedIdentityLength ? 0xABCD : 0) << "length " << length;
    }
}

TEST(DecodeIdentity, LongFormTakesTheIdAsTextAndLeavesTheExtensionWord) {
    CardInfo info = Scribbled();
    ASSERT_TRUE(DecodeIdentity(LongLayout().data(), LongIdentityLength, info));
    EXPECT_EQ(ModeByte(info.mode), 2);
    EXPECT_EQ(info.cardType, 5);
    EXPECT_EQ(info.deviceWord, 0x1234);
    EXPECT_EQ(info.firmwareVersion, 0x0123);
    EXPECT_EQ(info.deviceByte, 0xABu);
    EXPECT_EQ(info.deviceLong, 0x12345678u);
    // The id text lies where the short forms hold the serial number, so this form has none and
    // reports 0.
    EXPECT_EQ(info.serialNumber, 0u);
    EXPECT_EQ(info.hardwareRevision, 0u);  // byte 7 is not read in this form
    EXPECT_EQ(UniqueIdOf(info), "MV-ABCDEFGHIJKLMNOPQRSTU");
    EXPECT_EQ(info.longForm, 1);
    // Still the scribbled value: the long form does not write this field, so callers that need a
    // known value have to clear the info first.
    EXPECT_EQ(info.extensionWord, 0xEEEE);
}

TEST(DecodeIdentity, RejectsEveryOtherLengthAndLeavesInfo) {
    Bytes answer = LongLayout();
    // These lengths lie next to the accepted 28, 34 and 36 or at the empty end. The buffer behind
    // them is always 36 bytes long, so only the length can be the reason for the refusal.
    for (uint32_t length : {0u, 1u, 27u, 29u, 33u, 35u}) {
        CardInfo info = Scribbled();
        EXPECT_FALSE(DecodeIdentity(answer.data(), length, info)) << "length " << length;
        // Comparing all the bytes shows that the length is checked before the first field is
        // written.
        const CardInfo untouched = Scribbled();
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "length " << length;
    }
}

TEST(DecodeIdentity, VersionsReadAsMajorMinorPatch) {
    struct Case {
        uint8_t low, high;
        std::u16string text;
    };
    // The last two hex digits are minor and patch, and what stands above them is the major number.
    // 0x0123 gives 1.2.3, and 0x01AF gives 1.10.15 because each digit is printed in decimal.
    for (const Case& c : {Case{0x23, 0x01, u"v1.2.3"}, Case{0xAF, 0x01, u"v1.10.15"}}) {
        Bytes answer = ShortLayout();
        answer[4] = c.low;
        answer[5] = c.high;
        CardInfo info{};
        ASSERT_TRUE(DecodeIdentity(answer.data(), ShortIdentityLength, info));
        char16_t units[16];
        TextBuffer text = BufferOver(units);
        FormatVersion(text, info.firmwareVersion);
        EXPECT_EQ(std::u16string(text.units, text.length), c.text);
    }
}

class QueryIdentityTest : public OneCardTest {
  protected:
    void SetUp() override {
        OneCardTest::SetUp();
        TestCard identity = TestCard().Type(3).Serial(777).Version(0x0213).Revision(4).InBootloader();
        identity.uniqueId = {0x0A, 0xF5};
        // Shows up only in the 34-byte answer, which lets the tests tell that form from the other
        // two.
        identity.extensionWord = 0x5150;
        card = PlugCard(identity);
    }

    void AnswerWith(uint32_t length) {
        // Changes only how much the card answers. The identity behind it stays the same, so
        // differences in the result come from the form.
        emulator::ChangeCard(card, [length](emulator::CardModel& model) { model.identity.answerLength = length; });
    }

    emulator::DeviceId card = 0;
};

TEST_F(QueryIdentityTest, AsksOnceAndReleasesEverythingBeforeDecoding) {
    CardEntry entry{};
    ASSERT_EQ(QueryIdentity(entry, RefTo(path)), ErrorCode::Ok);
    EXPECT_EQ(entry.present, 1);
    EXPECT_EQ(PathOf(entry.device), path);
    EXPECT_EQ(entry.info.mode, CardMode::Bootloader);
    EXPECT_EQ(entry.info.cardType, 3);
    EXPECT_EQ(entry.info.firmwareVersion, 0x0213);
    EXPECT_EQ(entry.info.serialNumber, 777u);
    EXPECT_EQ(entry.info.hardwareRevision, 4u);
    EXPECT_EQ(UniqueIdOf(entry.info).substr(0, 6), "0AF500");

    EXPECT_EQ(emulator::CallNames(),
              (std::vector<std::string>{"CreateFileW", "WinUsb_Initialize", "WinUsb_ControlTransfer", "WinUsb_Free",
                                        "CloseHandle"}));
    auto transfer = CallsNamed("WinUsb_ControlTransfer")[0];
    // The log puts the setup packet in front of the data, so its first eight bytes are the
    // request.
    Bytes setup(transfer.bytes.begin(), transfer.bytes.begin() + 8);
    EXPECT_EQ(setup, WireBytes(RequestIdentity));
    // The request offers room for 36 bytes and the card sends 28. The count actually transferred
    // is what selects the layout.
    EXPECT_EQ(transfer.value, 28u);
}

TEST_F(QueryIdentityTest, EachFormIsAccepted) {
    for (uint32_t length : {28u, 34u, 36u}) {
        AnswerWith(length);
        CardEntry entry{};
        EXPECT_EQ(QueryIdentity(entry, RefTo(path)), ErrorCode::Ok) << "length " << length;
        EXPECT_EQ(entry.info.longForm, length == 36 ? 1 : 0);
        EXPECT_EQ(entry.info.extensionWord, length == 34 ? 0x5150 : 0);
        // The 36-byte answer carries no serial number, so even a card that has one is reported
        // with 0.
        EXPECT_EQ(entry.info.serialNumber, length == 36 ? 0u : 777u);
    }
}

TEST_F(QueryIdentityTest, AnAnswerOfAnotherLengthIsABadResponseButTheDeviceIsTaken) {
    for (uint32_t length : {0u, 27u, 29u, 33u, 35u}) {
        AnswerWith(length);
        CardEntry entry{};
        entry.info.serialNumber = 5;
        EXPECT_EQ(QueryIdentity(entry, RefTo(path)), ErrorCode::BadResponse) << "length " << length;
        // A refused answer changes neither info nor the present mark, but the device is stored
        // before the card is asked, so the entry names the path that was tried.
        EXPECT_EQ(entry.info.serialNumber, 5u);
        EXPECT_EQ(entry.present, 0);
        EXPECT_EQ(PathOf(entry.device), path);
    }
}

TEST_F(QueryIdentityTest, PollingWithTheEntrysOwnDevice) {
    CardEntry entry = EntryAt(path);
    // The reference points into the entry that is being filled. Storing the device must therefore
    // leave the path intact when source and target are the same memory.
    EXPECT_EQ(QueryIdentity(entry, entry.device), ErrorCode::Ok);
    EXPECT_EQ(PathOf(entry.device), path);
    EXPECT_EQ(entry.info.serialNumber, 777u);
}

TEST_F(QueryIdentityTest, ANameOfNoPresentDeviceFailsWithoutWinUsb) {
    CardEntry entry = EntryAt(path);
    EXPECT_EQ(QueryIdentity(entry, RefTo(emulator::CardPath(u"elsewhere"))), ErrorCode::NotFound);
    // The entry takes the new name even though the open fails, so after an error it no longer
    // names its former device.
    EXPECT_EQ(PathOf(entry.device), emulator::CardPath(u"elsewhere"));
    EXPECT_EQ(emulator::CallNames(), std::vector<std::string>{"CreateFileW"});
}

TEST_F(QueryIdentityTest, FailuresStopTheQueryAndReleaseWhatItHeld) {
    struct Case {
        const char* what;
        std::function<void(emulator::CardModel&)> fault;
        ErrorCode expected;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> all{"CreateFileW", "WinUsb_Initialize", "WinUsb_ControlTransfer", "WinUsb_Free",
                                       "CloseHandle"};
    // Error number 0 counts as success at each step, so the query goes on and fails at the next
    // one: a missing file is refused by WinUSB as an invalid handle, a missing WinUSB handle gives
    // NotOpen before any transfer, and a transfer without an answer has the wrong length. The call
    // lists also show that a handle is released only if it was obtained.
    const Case cases[] = {
        {"open refused", [](auto& m) { m.openFault = emulator::Fault{5}; }, ErrorCode::AccessDenied, {"CreateFileW"}},
        // An open that fails without an error goes on, and WinUSB refuses the invalid handle.
        {"open fails with 0",
         [](auto& m) { m.openFault = emulator::Fault{0}; },
         ErrorCode::InvalidHandle,
         {"CreateFileW", "WinUsb_Initialize"}},
        {"initialise fails",
         [](auto& m) { m.initialiseFault = emulator::Fault{21}; },
         ErrorCode::NotReady,
         {"CreateFileW", "WinUsb_Initialize", "CloseHandle"}},
        {"initialise fails with 0 and no handle",
         [](auto& m) { m.initialiseFault = emulator::Fault{0}; },
         ErrorCode::NotOpen,
         {"CreateFileW", "WinUsb_Initialize", "CloseHandle"}},
        {"transfer fails", [](auto& m) { m.requestFaults[IdentityRequestCode] = emulator::Fault{121}; },
         ErrorCode::TimedOut, all},
        // Counted as a transfer of no bytes: the card never answered.
        {"transfer fails with 0", [](auto& m) { m.requestFaults[IdentityRequestCode] = emulator::Fault{0}; },
         ErrorCode::BadResponse, all},
    };
    for (const Case& c : cases) {
        // Gives each case a fresh start, so neither the fault nor the logged calls of the case
        // before can reach it.
        Restart();
        emulator::ChangeCard(card, c.fault);
        CardEntry entry{};
        EXPECT_EQ(QueryIdentity(entry, RefTo(path)), c.expected) << c.what;
        EXPECT_EQ(entry.present, 0) << c.what;
        EXPECT_EQ(entry.info.serialNumber, 0u) << c.what;
        EXPECT_EQ(emulator::CallNames(), c.calls) << c.what;
        // Checks the handles themselves, in addition to the names of the release calls.
        EXPECT_EQ(emulator::HandlesHeld(), 0u) << c.what;
    }
}

TEST_F(QueryIdentityTest, AskIdentityUsesTheOpenSessionAndKeepsIt) {
    CardSession session;
    CardInfo answer{};
    EXPECT_EQ(AskIdentity(session, answer), ErrorCode::NotOpen);  // nothing held: no call
    EXPECT_TRUE(emulator::CallLog().empty());

    ASSERT_EQ(Open(session, EntryAt(path)), ErrorCode::Ok);
    ASSERT_EQ(Initialise(session), ErrorCode::Ok);
    emulator::ClearCallLog();
    ASSERT_EQ(AskIdentity(session, answer), ErrorCode::Ok);
    EXPECT_EQ(answer.serialNumber, 777u);
    EXPECT_EQ(answer.cardType, 3);
    // One transfer and nothing else: the session's handles are used as they are, without opening
    // or releasing any.
    EXPECT_EQ(emulator::CallNames(), std::vector<std::string>{"WinUsb_ControlTransfer"});

    AnswerWith(35);
    answer.serialNumber = 5;
    EXPECT_EQ(AskIdentity(session, answer), ErrorCode::BadResponse);
    EXPECT_EQ(answer.serialNumber, 5u);
    // A bad answer does not end the session, so the caller can ask again and remains responsible
    // for closing it.
    EXPECT_TRUE(platform::IsValidHandle(session.link.usbHandle));
    Close(session);
}

}  // namespace
