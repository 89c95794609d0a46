// The emulated registry and file dialog: what the update command reads,
// writes and asks the user, scripted and observed by tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace emulator {

// --- Registry (values under the current user's key) ---------------------------
struct RegistryValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};
void SetRegistryValue(const std::u16string& subKey, const std::u16string& name, RegistryValue value);
std::optional<RegistryValue> GetRegistryValue(const std::u16string& subKey, const std::u16string& name);
void FailRegistryWrites(int32_t status);  // 0 again lets them succeed

// A REG_SZ value's bytes for a text: its UTF-16 units and a 0 unit.
std::vector<uint8_t> RegSzBytes(const std::u16string& text);

// --- File dialog ----------------------------------------------------------------
// What the next GetOpenFileNameW does: choose a path (as if typed and
// confirmed) or be cancelled.
struct FileDialogAnswer {
    bool choose = false;
    std::u16string path;
};
void AnswerNextFileDialog(FileDialogAnswer answer);

// What the last dialog was asked, read from its OPENFILENAMEW-like record.
struct FileDialogRequest {
    uint32_t structSize = 0;
    platform::Handle owner = nullptr;
    bool hasInstance = false;
    std::vector<std::u16string> filter;  // the pairs, flattened
    bool hasCustomFilter = false;
    uint32_t maxCustomFilter = 0;
    uint32_t filterIndex = 0;
    uint32_t maxFile = 0;
    bool fileBufferWasEmpty = false;
    bool hasFileTitle = false;
    std::optional<std::u16string> initialDir;
    bool hasTitle = false;
    uint32_t flags = 0;
    bool otherFieldsZero = false;
};
std::optional<FileDialogRequest> LastFileDialog();
size_t FileDialogsShown();

// Called while the dialog is "open", on the calling thread: lets a test act
// as the user does meanwhile (release Alt, for instance).
void WhileFileDialogOpen(std::function<void()> action);

}  // namespace emulator
