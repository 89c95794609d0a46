// Emulated registry values, file dialog and PathFindFileNameW.
#include "emulator/windows/registry_dialogs.h"

#include <map>

#include "emulator/internal.h"
#include "platform/dialogs.h"
#include "platform/registry.h"

namespace emulator {
namespace {

using internal::Guard;
using internal::StateMutex;

// Registry calls and the file dialog share one process-wide record under the state mutex, which
// the helpers in namespace emulator script and inspect. Reads and writes of values go through one
// map keyed by the exact subkey and value name. A dialog call saves what it was asked, takes the
// one-shot answer and callback out of the record, and releases the lock before it runs the
// callback and fills the caller's buffer. The registry and dialog calls each leave a Record entry,
// failures included; PathFindFileNameW is plain pointer work with no state.
struct State {
    std::map<std::pair<std::u16string, std::u16string>, RegistryValue> values;
    // While this is non-zero, RegSetKeyValueW returns it and stores nothing; it lasts until
    // changed or reset.
    int32_t writeFailure = 0;
    // Good for one dialog. With no answer set, the dialog counts as cancelled.
    std::optional<FileDialogAnswer> nextAnswer;
    std::optional<FileDialogRequest> lastRequest;
    std::function<void()> whileOpen;
    size_t dialogs = 0;
};

// A function-local static is built on first use, so static initialisers in other files can reach
// it in any order.
State& TheState() {
    static State state;
    return state;
}

// The constant exists for its initialiser, which registers the reset hook at static
// initialisation. The hook replaces the whole State, so a new field needs only a default value to
// be cleared too.
const int registered = [] {
    OnReset([] {
        Guard guard(StateMutex());
        TheState() = State{};
    });
    return 0;
}();

// A null name and an empty one therefore reach the same map entry.
std::u16string Text(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

enum : int32_t { ErrorFileNotFound = 2, ErrorMoreData = 234, ErrorUnsupportedType = 1630 };

}  // namespace

void SetRegistryValue(const std::u16string& subKey, const std::u16string& name, RegistryValue value) {
    Guard guard(StateMutex());
    // Replaces an existing value, ignores writeFailure and leaves no Record entry, so a test can
    // set up data without disturbing the log.
    TheState().values[{subKey, name}] = std::move(value);
}

std::optional<RegistryValue> GetRegistryValue(const std::u16string& subKey, const std::u16string& name) {
    Guard guard(StateMutex());
    auto found = TheState().values.find({subKey, name});
    if (found == TheState().values.end()) return std::nullopt;
    return found->second;
}

void FailRegistryWrites(int32_t status) {
    Guard guard(StateMutex());
    TheState().writeFailure = status;
}

std::vector<uint8_t> RegSzBytes(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        // Low byte first: "A" (0x0041) becomes 41 00, and with the terminator the result is 41 00
        // 00 00.
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

void AnswerNextFileDialog(FileDialogAnswer answer) {
    Guard guard(StateMutex());
    TheState().nextAnswer = std::move(answer);
}

std::optional<FileDialogRequest> LastFileDialog() {
    Guard guard(StateMutex());
    return TheState().lastRequest;
}

size_t FileDialogsShown() {
    Guard guard(StateMutex());
    return TheState().dialogs;
}

void WhileFileDialogOpen(std::function<void()> action) {
    Guard guard(StateMutex());
    TheState().whileOpen = std::move(action);
}

}  // namespace emulator

namespace platform {

using emulator::Call;
using emulator::Record;

int32_t RegGetValueW(Handle key, const char16_t* subKey, const char16_t* value, uint32_t flags, uint32_t* type,
                     void* data, uint32_t* dataSize) {
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    // The buffer size is captured here because *dataSize may be overwritten before the call is
    // recorded.
    Call call{"RegGetValueW",
              emulator::Text(subKey) + u"\\" + emulator::Text(value),
              {},
              reinterpret_cast<uintptr_t>(key),
              dataSize != nullptr ? *dataSize : 0,
              true,
              0};
    // Every return goes through this, so the entry carries the final status.
    auto finish = [&](int32_t status) {
        call.ok = status == 0;
        call.error = static_cast<uint32_t>(status);
        Record(call);
        return status;
    };
    if (key != CurrentUserKey()) return finish(emulator::ErrorFileNotFound);
    auto& values = emulator::TheState().values;
    auto found = values.find({emulator::Text(subKey), emulator::Text(value)});
    if (found == values.end()) return finish(emulator::ErrorFileNotFound);
    const auto& stored = found->second;
    if ((flags & RRF_RT_REG_SZ) == 0 || stored.type != REG_SZ) return finish(emulator::ErrorUnsupportedType);
    if (type != nullptr) *type = stored.type;
    uint32_t needed = static_cast<uint32_t>(stored.data.size());
    // Without a size pointer the call only checks existence and type; data is not written even if
    // given.
    if (dataSize == nullptr) return finish(0);
    // A null buffer is a size query and succeeds; a short one fails but still reports the size.
    // For "AB" from RegSzBytes, a size of 4 gives 234 and sets *dataSize to 6.
    if (data == nullptr || *dataSize < needed) {
        *dataSize = needed;
        return finish(data == nullptr ? 0 : emulator::ErrorMoreData);
    }
    for (uint32_t i = 0; i < needed; ++i) static_cast<uint8_t*>(data)[i] = stored.data[i];
    *dataSize = needed;
    return finish(0);
}

int32_t RegSetKeyValueW(Handle key, const char16_t* subKey, const char16_t* valueName, uint32_t type, const void* data,
                        uint32_t dataSize) {
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    Call call{"RegSetKeyValueW",
              emulator::Text(subKey) + u"\\" + emulator::Text(valueName),
              {},
              reinterpret_cast<uintptr_t>(key),
              type,
              true,
              0};
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copied before the status is known, so a refused write still shows its bytes in the log.
    call.bytes.assign(bytes, bytes + dataSize);
    int32_t status = key != CurrentUserKey() ? emulator::ErrorFileNotFound : emulator::TheState().writeFailure;
    if (status == 0) {
        emulator::TheState().values[{emulator::Text(subKey), emulator::Text(valueName)}] =
            emulator::RegistryValue{type, call.bytes};
    }
    call.ok = status == 0;
    call.error = static_cast<uint32_t>(status);
    Record(call);
    return status;
}

bool GetOpenFileNameW(OpenFileName* dialog) {
    std::function<void()> whileOpen;
    emulator::FileDialogAnswer answer;
    {
        emulator::internal::Guard guard(emulator::internal::StateMutex());
        auto& state = emulator::TheState();
        emulator::FileDialogRequest request;
        request.structSize = dialog->lStructSize;
        request.owner = dialog->hwndOwner;
        request.hasInstance = dialog->hInstance != nullptr;
        // The filter is a run of zero-terminated strings ended by an empty one. Each step skips a
        // string and its terminator: "Text\0*.txt\0\0" advances 5 units to "*.txt", then 6 to the
        // final zero.
        for (const char16_t* item = dialog->lpstrFilter; item != nullptr && *item != 0;
             item += std::u16string(item).size() + 1) {
            request.filter.emplace_back(item);
        }
        request.hasCustomFilter = dialog->lpstrCustomFilter != nullptr;
        request.maxCustomFilter = dialog->nMaxCustFilter;
        request.filterIndex = dialog->nFilterIndex;
        request.maxFile = dialog->nMaxFile;
        request.fileBufferWasEmpty = dialog->lpstrFile != nullptr && dialog->lpstrFile[0] == 0;
        request.hasFileTitle = dialog->lpstrFileTitle != nullptr || dialog->nMaxFileTitle != 0;
        if (dialog->lpstrInitialDir != nullptr) request.initialDir = std::u16string(dialog->lpstrInitialDir);
        request.hasTitle = dialog->lpstrTitle != nullptr;
        request.flags = dialog->Flags;
        request.otherFieldsZero = dialog->nFileOffset == 0 && dialog->nFileExtension == 0 &&
                                  dialog->lpstrDefExt == nullptr && dialog->lCustData == 0 &&
                                  dialog->lpfnHook == nullptr && dialog->lpTemplateName == nullptr &&
                                  dialog->pvReserved == nullptr && dialog->dwReserved == 0 && dialog->FlagsEx == 0;
        state.lastRequest = request;
        state.dialogs++;
        whileOpen = std::move(state.whileOpen);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly to keep
        // the callback to one dialog.
        state.whileOpen = nullptr;
        answer = state.nextAnswer.value_or(emulator::FileDialogAnswer{});
        state.nextAnswer.reset();
    }
    // Runs with the state lock released, so the action may call functions that take it. This
    // dialog's answer is already taken; one set in here serves the next dialog.
    if (whileOpen) whileOpen();
    // The strict comparison leaves room for the terminator: nMaxFile 260 admits 259 units. A
    // longer path ends like a cancelled dialog.
    bool chosen = answer.choose && dialog->lpstrFile != nullptr && answer.path.size() < dialog->nMaxFile;
    if (chosen) {
        for (size_t i = 0; i < answer.path.size(); ++i) dialog->lpstrFile[i] = answer.path[i];
        dialog->lpstrFile[answer.path.size()] = 0;
    }
    Record(Call{"GetOpenFileNameW", chosen ? answer.path : std::u16string(), {}, 0, dialog->lStructSize, chosen, 0});
    return chosen;
}

const char16_t* PathFindFileNameW(const char16_t* path) {
    const char16_t* name = path;
    for (const char16_t* p = path; p != nullptr && *p != 0; ++p) {
        // A separator counts only if a name follows, so a trailing one stays with the last part:
        // "C:\dir\a.txt" gives "a.txt" and "C:\dir\" gives "dir\". A null path comes back as null.
        if ((*p == u'\\' || *p == u'/' || *p == u':') && p[1] != 0 && p[1] != u'\\' && p[1] != u'/') name = p + 1;
    }
    return name;
}

}  // namespace platform
