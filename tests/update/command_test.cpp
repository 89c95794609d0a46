/*
 * Drives the window's update button against emulated cards, files, registry and dialogs, and
 * checks what reaches the card, the status line and the disk. A test plugs and lists a card,
 * arranges faults or a dialog answer, then presses; these steps come before the press because the
 * command reads them as it runs. Without Alt the command takes a built-in image for the card's
 * type, with Alt it asks for a file and remembers its folder. The image then passes through the
 * shared `pendingImage` to a worker thread, while `updateBusy` keeps a second command out.
 */
#include "tests/update/window_fixture.h"

#include "app/alt_key.h"
#include "app/load_image_file.h"
#include "emulator/emulator.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/kernel.h"
#include "platform/registry.h"

namespace {

using namespace update_test;

const std::u16string SettingsKey = u"SOFTWARE\\Korbinet\\FwUpdater";
const std::u16string LastFolder = u"LastFirmwarePath";

class UpdateCommandTest : public WindowFixture {
  protected:
    // Call this before the press: it puts the file on the emulated disk and queues its path as the
    // answer to the next dialog. Tests that skip it see the dialog cancelled.
    void ChooseFile(const std::u16string& path, Bytes contents) {
        emulator::AddFile(path, std::move(contents));
        emulator::AnswerNextFileDialog({true, path});
    }
};

TEST_F(UpdateCommandTest, DoesNothingWithoutASelectedCardOrWhileBusy) {
    Press();  // no card listed at all
    Plug(u"a");
    ListCards();
    // The flag is set by hand, with no worker behind it, and lowered again before the third press,
    // so that press can only be stopped by the missing selection.
    updateBusy = 1;
    Press();
    updateBusy = 0;
    // An index of -1 clears a combo box's selection, so the card is still listed but none is
    // chosen.
    platform::SendMessageW(Window(ControlRow::CardCombo), platform::CB_SETCURSEL, static_cast<uintptr_t>(-1), 0);
    Press();
    EXPECT_EQ(emulator::ThreadsStarted(), 0u);
    EXPECT_EQ(CallsTo("CreateFileW"), 0u);
    EXPECT_TRUE(StatusTexts().empty());
}

TEST_F(UpdateCommandTest, WithoutAltACardTypeWithoutBuiltInImageGetsNothing) {
    // Type 2 is the type the tests use for a card with no built-in image; the default card has
    // one.
    Plug(u"a", TestCard().Type(2));
    ListCards();
    Press();
    EXPECT_EQ(emulator::ThreadsStarted(), 0u);
    EXPECT_EQ(emulator::FileDialogsShown(), 0u);
    EXPECT_TRUE(StatusTexts().empty());
}

TEST_F(UpdateCommandTest, InstallsTheNewestBuiltInImage) {
    emulator::DeviceId card = Plug(u"a", TestCard().Version(0x0121));
    ListCards();
    Press();  // the same version as the card's is installed all the same
    EXPECT_EQ(emulator::ThreadsStarted(), 1u);
    EXPECT_EQ(StatusTexts().back(), u"Firmware Update Successful");
    EXPECT_EQ(emulator::CardState(card).blocks.size(), 5u);
    // A built-in image belongs to the program, so it must not be marked as a buffer to free.
    EXPECT_EQ(pendingImage.owned, 0);
}

TEST_F(UpdateCommandTest, ASecondPressBeforeTheWorkerRunsStartsNothing) {
    Plug(u"a");
    ListCards();
    emulator::HoldNewThreads();
    // The command is called directly, and the threads are released and joined by hand, so that
    // both calls fall before the worker's first step. If the worker raised the flag itself, the
    // second call would still find it at 0 and start another thread.
    UpdateCommand();
    EXPECT_EQ(updateBusy.load(), 1);  // raised before the thread could run
    UpdateCommand();
    // Release comes before the join, since a thread that is still held cannot finish.
    emulator::ReleaseThreads();
    emulator::JoinThreads();
    EXPECT_EQ(emulator::ThreadsStarted(), 1u);
}

TEST_F(UpdateCommandTest, AThreadThatCannotStartShowsUpdateFailedAndReleasesTheFile) {
    emulator::DeviceId card = Plug(u"a", TestCard().Type(2));
    ListCards();
    ChooseFile(u"C:\\fw\\a.mvpk", TestImage().Type(2).Version(0x0110).Blocks({16}));
    emulator::HoldKey(platform::VK_MENU, true);
    emulator::FailCreateThread(8);
    Press();
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Update Failed");
    EXPECT_EQ(updateBusy.load(), 0);
    // The file is already in memory when the thread fails to start. With no worker to take the
    // buffer over, the command has to give it back itself.
    EXPECT_EQ(pendingImage.data, nullptr);
    EXPECT_TRUE(emulator::CardState(card).startPayload.empty());
}

TEST_F(UpdateCommandTest, WithAltTheChosenFileIsInstalledAndItsFolderRemembered) {
    emulator::DeviceId card = Plug(u"a", TestCard().Type(2));
    ListCards();
    // The old folder is on another drive than the chosen file, so the folder the dialog opens in
    // and the one stored afterwards cannot be mistaken for each other.
    emulator::SetRegistryValue(SettingsKey, LastFolder, {platform::REG_SZ, emulator::RegSzBytes(u"D:\\old\\")});
    Bytes image = TestImage().Type(2).Version(0x0123).Blocks({1024, 100});
    ChooseFile(u"C:\\fw\\a.mvpk", image);
    emulator::HoldKey(platform::VK_MENU, true);
    Press();

    auto dialog = emulator::LastFileDialog();
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->structSize, sizeof(platform::OpenFileName));
    EXPECT_EQ(dialog->owner, mainWindow);
    EXPECT_EQ(dialog->filter, (std::vector<std::u16string>{u"Morvane Firmware", u"*.mvpk"}));
    EXPECT_EQ(dialog->maxFile, 260u);
    // The system dialog takes the text already in the file buffer as the first proposed name, so
    // the buffer has to start out empty.
    EXPECT_TRUE(dialog->fileBufferWasEmpty);
    EXPECT_EQ(dialog->initialDir, std::optional<std::u16string>(u"D:\\old\\"));
    EXPECT_EQ(dialog->flags, platform::OFN_FILEMUSTEXIST);
    EXPECT_FALSE(dialog->hasInstance || dialog->hasCustomFilter || dialog->hasFileTitle || dialog->hasTitle);
    EXPECT_EQ(dialog->maxCustomFilter + dialog->filterIndex, 0u);
    EXPECT_TRUE(dialog->otherFieldsZero);

    auto stored = emulator::GetRegistryValue(SettingsKey, LastFolder);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, platform::REG_SZ);
    // The stored folder is the chosen path up to and including its last backslash, without the
    // file name.
    EXPECT_EQ(stored->data, emulator::RegSzBytes(u"C:\\fw\\"));
    // `C:\fw\` is 6 units, and with the terminator 7 units of 2 bytes each make 14. The size has
    // to count the terminator.
    EXPECT_EQ(stored->data.size(), 14u);

    EXPECT_EQ(StatusTexts().back(), u"Firmware Update Successful");
    EXPECT_EQ(emulator::CardState(card).identity.firmwareVersion, 0x0123);
    EXPECT_EQ(pendingImage.data, nullptr);  // the file's buffer went back to the heap
}

TEST_F(UpdateCommandTest, WithoutARememberedFolderTheDialogChoosesItself) {
    Plug(u"a", TestCard().Type(2));
    ListCards();
    // A value of another type under the right name counts as no folder at all; its four bytes must
    // not be read as text.
    emulator::SetRegistryValue(SettingsKey, LastFolder, {3 /* REG_BINARY */, {1, 2, 3, 4}});
    emulator::HoldKey(platform::VK_MENU, true);
    Press();  // cancelled
    ASSERT_TRUE(emulator::LastFileDialog().has_value());
    EXPECT_FALSE(emulator::LastFileDialog()->initialDir.has_value());
    EXPECT_EQ(emulator::ThreadsStarted(), 0u);
}

// The registry may hand back a value without its 0 unit (Wine does, for a
// value stored that way): the folder is terminated here, and a value that
// is no usable folder gives none.
TEST_F(UpdateCommandTest, TheRememberedFolderIsTerminatedWhateverTheRegistryReturns) {
    auto withoutTerminator = [](const std::u16string& text) {
        Bytes bytes = emulator::RegSzBytes(text);
        // Two bytes are one UTF-16 unit, here the terminator.
        bytes.resize(bytes.size() - 2);
        return bytes;
    };
    // 3 units of drive, 255 of name and 1 backslash make 259, which leaves just one unit for the
    // terminator in a path of 260.
    const std::u16string longest = u"D:\\" + std::u16string(255, u'f') + u"\\";  // 259 units
    // 6 units are 12 bytes and the stray one makes 13. The half unit at the end has to be dropped
    // and the folder before it kept.
    Bytes odd = withoutTerminator(u"D:\\fw\\");
    odd.push_back('x');
    struct Case {
        const char* name;
        Bytes value;
        std::optional<std::u16string> initialDir;
    };
    // The limit lies between the fourth and fifth case: 518 bytes are 259 units and still take a
    // terminator, while 520 bytes are 260 units and leave no room for it, so they give no folder
    // instead of a shortened one. A value with no whole unit of text before its terminator gives
    // none either.
    const Case cases[] = {
        {"terminated", emulator::RegSzBytes(u"D:\\fw\\"), u"D:\\fw\\"},
        {"no terminator", withoutTerminator(u"D:\\fw\\"), u"D:\\fw\\"},
        {"odd length", odd, u"D:\\fw\\"},
        {"259 units, no terminator", withoutTerminator(longest), longest},
        {"520 bytes, no terminator", withoutTerminator(longest + u"x"), std::nullopt},
        {"empty", {}, std::nullopt},
        {"only a terminator", {0, 0}, std::nullopt},
        {"one byte", {'D'}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The fixture has already set up the first case. The address tells which case this is, so
        // the loop has to go by reference; a copy would never compare equal.
        if (&c != &cases[0]) Restart();
        Plug(u"a", TestCard().Type(2));
        ListCards();
        emulator::SetRegistryValue(SettingsKey, LastFolder, {platform::REG_SZ, c.value});
        emulator::HoldKey(platform::VK_MENU, true);
        Press();  // cancelled
        ASSERT_TRUE(emulator::LastFileDialog().has_value()) << c.name;
        EXPECT_EQ(emulator::LastFileDialog()->initialDir, c.initialDir) << c.name;
    }
}

TEST_F(UpdateCommandTest, ACancelledDialogDisablesTheButtonOnlyWhereAltWasNeeded) {
    struct Case {
        uint8_t cardType;
        // With type 2 the button needs Alt, so it goes dead once Alt is up; type 1 has a built-in
        // image to install and keeps its button.
        bool buttonAfter;
    } cases[] = {{2, false}, {1, true}};
    for (const Case& c : cases) {
        if (&c != &cases[0]) Restart();
        Plug(u"a", TestCard().Type(c.cardType));
        ListCards();
        emulator::HoldKey(platform::VK_MENU, true);
        platform::EnableWindow(Window(ControlRow::UpdateButton), true);  // as Alt held down made it
        // Alt is let go while the dialog is open, so the command has to look at the key again
        // after the dialog closes. Its state from the start of the press would leave the button
        // enabled for type 2.
        emulator::WhileFileDialogOpen([] { emulator::HoldKey(platform::VK_MENU, false); });
        Press();
        EXPECT_EQ(emulator::WindowEnabled(Window(ControlRow::UpdateButton)), c.buttonAfter) << int(c.cardType);
        EXPECT_EQ(emulator::ThreadsStarted(), 0u);
    }
}

// A file that cannot be loaded starts no worker, so nothing else would put
// the button back once Alt was let go while the dialog was open.
TEST_F(UpdateCommandTest, ARefusedFileLeavesTheButtonAsTheAltKeyIsNow) {
    Plug(u"a", TestCard().Type(2));
    ListCards();
    // One byte more than the 65536 that may be loaded.
    ChooseFile(u"C:\\fw\\big.mvpk", Bytes(65537, 0));
    emulator::HoldKey(platform::VK_MENU, true);
    platform::EnableWindow(Window(ControlRow::UpdateButton), true);  // as Alt held down made it
    emulator::WhileFileDialogOpen([] { emulator::HoldKey(platform::VK_MENU, false); });
    Press();
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Error Invalid Firmware for Card");
    EXPECT_FALSE(emulator::WindowEnabled(Window(ControlRow::UpdateButton)));
}

TEST_F(UpdateCommandTest, FilesUpToTheLimitAreReadLargerOnesRefused) {
    // An empty file and one of exactly 65536 bytes are loaded, and the worker turns them down as
    // images. At 65537 the command itself refuses before reading. The status line is the same for
    // both, so only the thread and read counts tell the two ways apart.
    struct Case {
        size_t size;
        bool starts;
    } cases[] = {{0, true}, {65536, true}, {65537, false}};
    for (const Case& c : cases) {
        if (&c != &cases[0]) Restart();
        emulator::DeviceId card = Plug(u"a", TestCard().Type(2));
        ListCards();
        ChooseFile(u"C:\\fw\\big.mvpk", Bytes(c.size, 0x55));
        emulator::HoldKey(platform::VK_MENU, true);
        Press();
        EXPECT_EQ(emulator::ThreadsStarted(), c.starts ? 1u : 0u) << c.size;
        // None of them is an image for the card: it hears nothing either way.
        EXPECT_EQ(Text(ControlRow::StatusLine), u"Error Invalid Firmware for Card") << c.size;
        EXPECT_TRUE(emulator::CardState(card).startPayload.empty());
        // The empty file is read once too; a length of 0 is no reason to skip the read.
        EXPECT_EQ(CallsTo("ReadFile"), c.starts ? 1u : 0u) << c.size;
    }
}

TEST_F(UpdateCommandTest, AFileThatCannotBeReadIsRefused) {
    // The faults are pairs of a flag and an error code, for opening, sizing and reading in that
    // order. An open that fails with error 0 must still count as a failure, so the code alone
    // cannot decide.
    struct Case {
        const char* what;
        emulator::FileFaults faults;
    } cases[] = {
        {"open fails", {true, 5}},
        {"open fails with error 0", {true, 0}},
        {"size unknown", {false, 0, true, 5}},
        {"read fails", {false, 0, false, 0, true, 23}},
    };
    for (const Case& c : cases) {
        if (&c != &cases[0]) Restart();
        Plug(u"a", TestCard().Type(2));
        ListCards();
        ChooseFile(u"C:\\fw\\a.mvpk", TestImage().Type(2).Version(0x0110).Blocks({16}));
        emulator::SetFileFaults(u"C:\\fw\\a.mvpk", c.faults);
        emulator::HoldKey(platform::VK_MENU, true);
        Press();
        EXPECT_EQ(emulator::ThreadsStarted(), 0u) << c.what;
        EXPECT_EQ(Text(ControlRow::StatusLine), u"Error Invalid Firmware for Card") << c.what;
    }
}

TEST_F(UpdateCommandTest, NoMemoryForTheFileIsRefused) {
    Plug(u"a", TestCard().Type(2));
    ListCards();
    ChooseFile(u"C:\\fw\\a.mvpk", TestImage().Type(2).Version(0x0110).Blocks({16}));
    // Just the allocations of exactly 64 bytes fail, the size of this image with its one block of
    // 16. Others still succeed, so the refusal comes from the file's own buffer.
    emulator::SetHeapAllocFailure([](size_t bytes) { return bytes == 16 + 48; });
    emulator::HoldKey(platform::VK_MENU, true);
    Press();
    EXPECT_EQ(emulator::ThreadsStarted(), 0u);
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Error Invalid Firmware for Card");
}

// A path longer than 260 bytes in UTF-8 loses characters on its way through
// UTF-8; what would be opened is not the chosen file, so nothing is opened.
TEST_F(UpdateCommandTest, APathCutOnItsWayThroughUtf8IsRefused) {
    Plug(u"a", TestCard().Type(2));
    ListCards();
    // Each é takes two bytes in UTF-8, so the path outgrows 260 bytes although it has only 138
    // units and fits the dialog's buffer.
    std::u16string path = u"C:\\" + std::u16string(130, u'\u00E9') + u".mvpk";  // 269 bytes as UTF-8
    ChooseFile(path, TestImage().Type(2).Version(0x0110).Blocks({16}));
    std::u16string shorter = path.substr(0, 3 + 128);  // what the trip would leave, were it opened
    // The shortened path leads to a good image. If the command opened it, the update would go
    // ahead with a file nobody chose; without this file, a refusal could just mean that nothing
    // was found there.
    emulator::AddFile(shorter, TestImage().Type(2).Version(0x0110).Blocks({16}));
    emulator::HoldKey(platform::VK_MENU, true);
    Press();
    EXPECT_EQ(Text(ControlRow::StatusLine), u"Error Invalid Firmware for Card");
    EXPECT_EQ(CallsTo("CreateFileW"), 0u);
    EXPECT_EQ(emulator::ThreadsStarted(), 0u);
}

TEST(AltKey, IsHeldWhileAnyBitButTheToggleIsSet) {
    // This test has no fixture, so it clears the emulator's state itself.
    emulator::Reset();
    // The top bit means the key is down and bit 0 is its toggle. -0x8000 has the top bit alone and
    // -0x7FFF has both, so both count as held, while 1 is the toggle alone and does not. 2 counts
    // as held because any bit other than the toggle is enough.
    struct Case {
        int16_t state;
        bool held;
    } cases[] = {{0, false}, {1, false}, {int16_t(-0x8000), true}, {int16_t(-0x7FFF), true}, {2, true}};
    for (const Case& c : cases) {
        emulator::SetKeyState(platform::VK_MENU, c.state);
        EXPECT_EQ(AltHeld(), c.held) << c.state;
    }
}

}  // namespace
