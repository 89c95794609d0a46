// Any registry value as the remembered folder: any type, any length, with or
// without its terminating 0, odd lengths included, read the way Wine's
// registry hands it back (success, the bytes as stored, no terminator
// added). The file dialog is given a terminated folder of at most 259 units,
// exactly the value's text before its first 0, or none when that text is
// empty or cannot be held; nothing is read beyond the folder buffer.
#include <optional>
#include <string>
#include <vector>

#include "app/load_image_file.h"
#include "app/window_state.h"
#include "emulator/emulator.h"
#include "emulator/windows/registry_dialogs.h"
#include "platform/registry.h"
#include "tests/fuzz/emulator_run.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/control_windows.h"

namespace {

const std::u16string SettingsKey = u"SOFTWARE\\Korbinet\\FwUpdater";
const std::u16string LastFolder = u"LastFirmwarePath";

// What the dialog should start in for this value.
std::optional<std::u16string> FolderOf(uint32_t type, const std::vector<uint8_t>& value) {
    // Another type, or a value larger than the 520-byte buffer, is refused by the read.
    if (type != platform::REG_SZ || value.size() > 520) return std::nullopt;
    std::vector<char16_t> units = fuzz::UnitsOf(value);
    std::u16string text(units.begin(), units.end());
    text = text.substr(0, text.find(u'\0'));
    if (text.empty() || text.size() >= 260) return std::nullopt;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    uint8_t choices = input.Byte();
    uint32_t type = choices & 0x80 ? input.Byte() % 12u : uint32_t{platform::REG_SZ};
    std::vector<uint8_t> value = input.Rest();
    // Around the buffer's size, where a missing terminator matters most.
    if (choices & 0x40) value.resize(512 + (choices & 0x0F), 'f');

    fuzz::EmulatorRun run;
    ResetWindowState();
    MakeControlWindows({ControlRow::StatusLine, ControlRow::UpdateButton});  // all the file command uses
    if ((choices & 0x30) != 0x30) emulator::SetRegistryValue(SettingsKey, LastFolder, {type, value});

    LoadResult result = LoadImageFile();  // the dialog is cancelled

    FUZZ_CHECK(result == LoadResult::Cancelled);
    auto dialog = emulator::LastFileDialog();
    FUZZ_CHECK(dialog.has_value());
    std::optional<std::u16string> expected = (choices & 0x30) == 0x30 ? std::nullopt : FolderOf(type, value);
    FUZZ_CHECK(dialog->initialDir == expected);
    // A cancelled dialog remembers nothing new.
    auto stored = emulator::GetRegistryValue(SettingsKey, LastFolder);
    FUZZ_CHECK((choices & 0x30) == 0x30 ? !stored : stored && stored->data == value);
    FUZZ_CHECK(emulator::HandlesHeld() == 0 && emulator::HeapBlocksHeld() == 0);
    return 0;
}
