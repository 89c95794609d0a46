#include "app/load_image_file.h"

#include "app/alt_key.h"
#include "app/pending_image.h"
#include "app/window_state.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "text/text_buffer.h"
#include "text/unicode.h"
#include "update/image_file.h"
#include "usb/card_list.h"

namespace {

const char16_t SettingsKey[] = u"SOFTWARE\\Korbinet\\FwUpdater";
const char16_t LastFolderValue[] = u"LastFirmwarePath";
const char16_t FirmwareFilter[] = u"Morvane Firmware\0*.mvpk\0";  // the literal's own 0 ends the list

constexpr uint32_t PathCapacity = 260;

// The remembered folder, terminated here, or false when there is none that
// the dialog could use. RegGetValueW is not trusted to terminate the text: a
// value stored without its 0, of an odd length or empty comes back as
// success from some implementations with the buffer as it was written. So
// the text ends at its first 0 unit within the bytes returned, or after the
// last whole unit; an empty text, or one that fills the whole buffer and so
// could be cut, is no folder.
bool ReadRememberedFolder(char16_t (&folder)[PathCapacity]) {
    uint32_t size = sizeof folder;
    int32_t status = platform::RegGetValueW(platform::CurrentUserKey(), SettingsKey, LastFolderValue,
                                            platform::RRF_RT_REG_SZ, nullptr, folder, &size);
    if (status != 0) return false;
    uint32_t units = (size < sizeof folder ? size : sizeof folder) / sizeof folder[0];
    uint32_t length = 0;
    while (length < units && folder[length] != 0) ++length;
    if (length == 0 || length == PathCapacity) return false;
    folder[length] = 0;
    return true;
}

// Stores the chosen file's folder, with its trailing separator. Failure is
// ignored: the next dialog simply opens elsewhere.
void RememberFolder(const char16_t* path) {
    uint32_t folderLength = static_cast<uint32_t>(platform::PathFindFileNameW(path) - path);
    char16_t storage[PathCapacity + 1];
    TextBuffer folder = BufferOver(storage);
    Assign(folder, TextSlice{path, folderLength});
    if (!Terminate(folder)) return;
    platform::RegSetKeyValueW(platform::CurrentUserKey(), SettingsKey, LastFolderValue, platform::REG_SZ, folder.units,
                              2 * folder.length + 2);
}

LoadResult Fail() {
    platform::SetWindowTextW(ControlTable[ControlRow::StatusLine].window, u"Error Invalid Firmware for Card");
    return LoadResult::Failed;
}

LoadResult ReadFileIntoMemory(const char16_t* path) {
    ImageFile file;
    if (!ReadImageFile(path, &file)) return Fail();
    pendingImage = PendingImage{file.data, file.size, 1, {}};
    for (uint32_t i = 0; path[i] != 0 && i + 1 < PendingPathCapacity; ++i) pendingImage.file[i] = path[i];
    return LoadResult::Loaded;
}

}  // namespace

LoadResult LoadImageFile() {
    char16_t folder[PathCapacity];
    bool haveFolder = ReadRememberedFolder(folder);

    char16_t chosen[PathCapacity] = {};
    platform::OpenFileName dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = mainWindow;
    dialog.lpstrFilter = FirmwareFilter;
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = PathCapacity;
    // Without a remembered folder the dialog makes its own choice.
    dialog.lpstrInitialDir = haveFolder ? folder : nullptr;
    dialog.Flags = platform::OFN_FILEMUSTEXIST;

    bool picked = platform::GetOpenFileNameW(&dialog);
    // Alt may have been released while the dialog had the keyboard; that
    // release never reached the main window. Whatever the dialog gave, the
    // button must not stay enabled by an Alt that is no longer held.
    if (overrideAllowed.load() && !AltHeld()) {
        platform::EnableWindow(ControlTable[ControlRow::UpdateButton].window, false);
    }
    if (!picked) return LoadResult::Cancelled;

    RememberFolder(chosen);

    // The path goes through UTF-8 and back; whatever did not survive the trip
    // whole would open some other file, so it is refused instead.
    uint8_t utf8Storage[PathCapacity];
    ByteBuffer utf8 = BufferOver(utf8Storage);
    Utf16ToUtf8(utf8, SliceOf(chosen));
    if (utf8.length == 0) return Fail();
    char16_t pathStorage[PathCapacity + 2];
    TextBuffer path{pathStorage, 0, PathCapacity + 1};
    Utf8ToUtf16(path, SliceOf(utf8));
    Terminate(path);
    if (!SamePath(path.units, chosen)) return Fail();

    return ReadFileIntoMemory(path.units);
}
