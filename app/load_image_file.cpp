#include "app/load_image_file.h"

#include "app/pending_image.h"
#include "app/update_command.h"
#include "app/window_state.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "text/text_buffer.h"
#include "text/unicode.h"
#include "usb/card_list.h"

namespace {

const char16_t SettingsKey[] = u"SOFTWARE\\Korbinet\\FwUpdater";
const char16_t LastFolderValue[] = u"LastFirmwarePath";
const char16_t FirmwareFilter[] = u"Morvane Firmware\0*.mvpk\0";  // the literal's own 0 ends the list

constexpr uint32_t PathCapacity = 260;

// The remembered folder, or false when it cannot be read (no key, no value,
// another type, too long).
bool ReadRememberedFolder(char16_t (&folder)[PathCapacity]) {
    uint32_t size = sizeof folder;
    int32_t status = platform::RegGetValueW(platform::CurrentUserKey(), SettingsKey, LastFolderValue,
                                            platform::RRF_RT_REG_SZ, nullptr, folder, &size);
    return status == 0;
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
    platform::SetWindowTextW(ControlTable[StatusLine].window, u"Error Invalid Firmware for Card");
    return LoadResult::Failed;
}

LoadResult ReadFileIntoMemory(const char16_t* path) {
    platform::Handle file =
        platform::CreateFileW(path, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                              nullptr, platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!platform::IsValidHandle(file)) return Fail();
    int64_t size = 0;
    if (!platform::GetFileSizeEx(file, &size) || size < 0 || size > MaxImageFileSize) {
        platform::CloseHandle(file);
        return Fail();
    }
    void* buffer = platform::HeapAlloc(platform::GetProcessHeap(), 0, static_cast<size_t>(size));
    if (buffer == nullptr) {
        platform::CloseHandle(file);
        return Fail();
    }
    platform::Overlapped fromStart{};
    uint32_t read = 0;
    if (!platform::ReadFile(file, buffer, static_cast<uint32_t>(size), &read, &fromStart)) {
        platform::CloseHandle(file);
        platform::HeapFree(platform::GetProcessHeap(), 0, buffer);
        return Fail();
    }
    platform::CloseHandle(file);
    pendingImage = PendingImage{static_cast<const uint8_t*>(buffer), read, 1};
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
    if (overrideAllowed.load() && !AltHeld()) platform::EnableWindow(ControlTable[UpdateButton].window, false);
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
