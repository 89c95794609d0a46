// Any firmware file the user may choose: any contents, any size the file
// system reports, any name, and the failures of each call on the way. The
// file is loaded whole into one heap buffer or refused with the status text;
// either way no handle stays open and a refused file leaves no buffer.
#include <cstring>
#include <string>
#include <vector>

#include "app/load_image_file.h"
#include "app/pending_image.h"
#include "app/window_state.h"
#include "emulator/emulator.h"
#include "emulator/windows/emulated_windows.h"
#include "emulator/windows/registry_dialogs.h"
#include "platform/dialogs.h"
#include "tests/fuzz/emulator_run.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/control_windows.h"

namespace {

// The bytes of the path's UTF-8 form, or -1 when it has an unpaired
// surrogate: such a path cannot come back from UTF-8 as it was.
int Utf8Length(const std::u16string& path) {
    int length = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        char16_t u = path[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
            length += 4;
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return -1;
        } else {
            length += u <= 0x7F ? 1 : u <= 0x7FF ? 2 : 3;
        }
    }
    return length;
}

const int64_t ReportedSizes[] = {-1, 0, 65535, 65536, 65537, int64_t{1} << 32, int64_t{1} << 40, -2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    uint8_t faults = input.Byte();
    uint8_t sizing = input.Byte();
    size_t nameUnits = input.Byte() % 140;  // long enough to outgrow 260 bytes of UTF-8
    std::vector<char16_t> nameBytes = fuzz::UnitsOf(input.Take(2 * nameUnits));
    std::vector<uint8_t> contents = input.Rest();
    if (sizing & 0x80) contents.resize(65534 + (sizing & 3));  // around the largest file read

    fuzz::EmulatorRun run;
    ResetWindowState();
    MakeControlWindows({ControlRow::StatusLine, ControlRow::UpdateButton});  // all the file command uses
    const uint8_t sentinel[1] = {0};
    pendingImage = PendingImage{sentinel, 1, 0, {}};

    // A 0 unit ends the path in the dialog's buffer, and so in the file system.
    std::u16string name(nameBytes.begin(), nameBytes.end());
    std::u16string path = u"C:\\fw\\" + name + u".mvpk";
    path = path.substr(0, path.find(u'\0'));
    emulator::AddFile(path, contents);
    emulator::FileFaults fileFaults;
    fileFaults.failOpen = faults & 1;
    fileFaults.failSize = faults & 2;
    fileFaults.failRead = faults & 4;
    fileFaults.openError = fileFaults.sizeError = fileFaults.readError = faults & 0x40 ? 0 : 5;
    fileFaults.reportedSize = ReportedSizes[(sizing >> 2) % 8];
    emulator::SetFileFaults(path, fileFaults);
    bool heapFails = faults & 8;
    emulator::SetHeapAllocFailure([heapFails](size_t) { return heapFails; });
    emulator::AnswerNextFileDialog({true, path});

    LoadResult result = LoadImageFile();

    int64_t reported = fileFaults.reportedSize >= 0 ? fileFaults.reportedSize : static_cast<int64_t>(contents.size());
    int utf8 = Utf8Length(path);
    bool dialogChose = path.size() < 260;
    bool loads = dialogChose && utf8 > 0 && utf8 <= 260 && !fileFaults.failOpen && !fileFaults.failSize &&
                 reported <= 65536 && !heapFails && !fileFaults.failRead;

    FUZZ_CHECK(emulator::HandlesHeld() == 0);
    if (dialogChose) {
        // The folder is remembered whatever becomes of the file.
        const char16_t* fileName = platform::PathFindFileNameW(path.c_str());
        std::u16string folder = path.substr(0, static_cast<size_t>(fileName - path.c_str()));
        auto stored = emulator::GetRegistryValue(u"SOFTWARE\\Korbinet\\FwUpdater", u"LastFirmwarePath");
        FUZZ_CHECK(stored && stored->data == emulator::RegSzBytes(folder));
    }
    if (!dialogChose) {
        FUZZ_CHECK(result == LoadResult::Cancelled);
    } else if (loads) {
        FUZZ_CHECK(result == LoadResult::Loaded);
        FUZZ_CHECK(pendingImage.owned == 1 && pendingImage.data != nullptr);
        size_t expected = std::min(contents.size(), static_cast<size_t>(reported));
        FUZZ_CHECK(pendingImage.size == expected);
        FUZZ_CHECK(expected == 0 || std::memcmp(pendingImage.data, contents.data(), expected) == 0);
        FUZZ_CHECK(emulator::HeapBlocksHeld() == 1);
        ReleasePendingImage();
    } else {
        FUZZ_CHECK(result == LoadResult::Failed);
        FUZZ_CHECK(emulator::WindowText(ControlTable[ControlRow::StatusLine].window) ==
                   u"Error Invalid Firmware for Card");
        FUZZ_CHECK(pendingImage.data == sentinel && pendingImage.size == 1 && pendingImage.owned == 0);
    }
    FUZZ_CHECK(emulator::HeapBlocksHeld() == 0);
    FUZZ_CHECK(emulator::HandlesHeld() == 0);
    return 0;
}
