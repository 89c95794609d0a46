// The emulated standard controls and the window calls made on them.
#include <algorithm>

#include "emulator/windows/window_table.h"
#include "platform/controls.h"

namespace emulator::internal {

namespace {

// A null pointer gives an empty string, so WM_SETTEXT with a null lParam clears the text.
std::u16string TextAt(intptr_t lParam) {
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// WM_GETTEXT and CB_GETLBTEXT: as much as fits, always terminated.
intptr_t CopyOut(const std::u16string& text, char16_t* buffer, size_t capacity) {
    // The capacity includes the terminator, so 0 must return here, before capacity - 1 wraps
    // round. Ten characters into a capacity of 4 copy three and the terminator, and the result is
    // 3.
    if (buffer == nullptr || capacity == 0) return 0;
    size_t count = std::min(text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    buffer[count] = 0;
    return static_cast<intptr_t>(count);
}

// Callers pass -1 through an unsigned wParam, where it becomes the largest value. The signed test
// turns such an index away before the comparison with the row count.
bool InRange(const Window& window, uintptr_t index) {
    return static_cast<intptr_t>(index) >= 0 && index < window.rows.size();
}

// Answers the messages special to a combo box. The handled flag is needed because 0 is also a
// valid answer: it tells the caller whether to go on to the handling all controls share, as for
// WM_SETFONT. Runs under the caller's state lock.
intptr_t ComboMessage(Window& window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled) {
    using namespace platform;
    handled = true;
    switch (message) {
        case CB_ADDSTRING:
            // A null string is refused, unlike an empty one, which becomes an empty row. New rows
            // go at the end, so the third one added returns 2.
            if (lParam == 0) return CB_ERR;
            window.rows.push_back(TextAt(lParam));
            return static_cast<intptr_t>(window.rows.size() - 1);
        case CB_DELETESTRING: {
            if (!InRange(window, wParam)) return CB_ERR;
            int index = static_cast<int>(wParam);
            window.rows.erase(window.rows.begin() + index);
            // The list box under it: deleting the selected row leaves none
            // selected; deleting one above moves the selection up with its row.
            if (window.selection == index) {
                window.selection = -1;
            } else if (window.selection > index) {
                // With rows A, B, C and C selected, deleting A moves the selection from 2 to 1,
                // which is still C.
                window.selection--;
            }
            // The result is the number of rows left, not the index of the deleted one.
            return static_cast<intptr_t>(window.rows.size());
        }
        case CB_GETCOUNT:
            return static_cast<intptr_t>(window.rows.size());
        case CB_GETCURSEL:
            return window.selection;
        case CB_SETCURSEL:
            // No notification; a row that does not exist leaves none selected.
            if (!InRange(window, wParam)) {
                window.selection = -1;
                return CB_ERR;
            }
            window.selection = static_cast<int>(wParam);
            return window.selection;
        case CB_RESETCONTENT:
            window.rows.clear();
            window.selection = -1;
            return CB_OKAY;
        case CB_GETLBTEXT:
            if (!InRange(window, wParam)) return CB_ERR;
            // The message carries no buffer size, so the row's own length plus one serves as the
            // capacity. The caller must have made room for that, using CB_GETLBTEXTLEN plus one
            // for the terminator.
            return CopyOut(window.rows[wParam], reinterpret_cast<char16_t*>(lParam), window.rows[wParam].size() + 1);
        case CB_GETLBTEXTLEN:
            if (!InRange(window, wParam)) return CB_ERR;
            return static_cast<intptr_t>(window.rows[wParam].size());
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            // The text of a combo box is its selected row, or empty when none is selected.
            // Indexing needs the selection to be -1 or an existing row, which the delete, select
            // and reset cases above preserve.
            std::u16string shown = window.selection >= 0 ? window.rows[static_cast<size_t>(window.selection)] : u"";
            if (message == WM_GETTEXTLENGTH) return static_cast<intptr_t>(shown.size());
            return CopyOut(shown, reinterpret_cast<char16_t*>(lParam), wParam);
        }
        default:
            handled = false;
            return 0;
    }
}

}  // namespace

// Works in two steps: the window is read or changed under the state lock, and a click is passed on
// to the parent only after that lock is released. Unknown windows and messages return 0.
intptr_t StandardControlMessage(platform::Handle handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    using namespace platform;
    // Carries the parent's handle out of the locked block. The Window pointer must not be used
    // there, since the table may change once the lock is gone.
    platform::Handle notify = nullptr;
    {
        Guard guard(StateMutex());
        Window* window = WindowAt(handle);
        if (window == nullptr) return 0;
        if (IsClass(*window, u"ComboBox")) {
            bool handled = false;
            intptr_t result = ComboMessage(*window, message, wParam, lParam, handled);
            if (handled) return result;
        }
        switch (message) {
            case WM_SETTEXT:
                window->text = TextAt(lParam);
                return 1;
            case WM_GETTEXT:
                return CopyOut(window->text, reinterpret_cast<char16_t*>(lParam), wParam);
            case WM_GETTEXTLENGTH:
                return static_cast<intptr_t>(window->text.size());
            case WM_SETFONT:
                // Only the handle is stored. The font stays with whoever made it and is not
                // released here.
                window->font = reinterpret_cast<platform::Handle>(wParam);
                return 0;
            case WM_GETFONT:
                return reinterpret_cast<intptr_t>(window->font);
            case BM_CLICK:
                // A disabled button takes no click.
                if (!IsClass(*window, u"Button") || !window->enabled) return 0;
                // A button without a parent leaves this null, and its click then tells nobody.
                notify = window->parent;
                break;
            default:
                return 0;
        }
    }
    // Deliver takes the message lock, which must never be taken after the state lock, so this
    // cannot move into the block above.
    if (notify != nullptr) {
        // WM_COMMAND has the notification code in its high word, and lParam says which control it
        // came from.
        uintptr_t command = uintptr_t{BN_CLICKED} << 16;
        Deliver(notify, WM_COMMAND, command, reinterpret_cast<intptr_t>(handle));
    }
    return 0;
}

}  // namespace emulator::internal

namespace platform {

using emulator::Call;
using emulator::Record;
using emulator::internal::Guard;
using emulator::internal::StateMutex;
using emulator::internal::WindowAt;

namespace {

// Holds the state lock for the look-up alone, so that it is free again before the callers go on to
// Deliver.
bool Exists(Handle handle) {
    Guard guard(StateMutex());
    return WindowAt(handle) != nullptr;
}

// Only for these two messages is lParam read as a string for the log. In others it may be a number
// or a buffer still to be filled, which must not be read as text.
bool CarriesText(uint32_t message) { return message == WM_SETTEXT || message == CB_ADDSTRING; }

// Puts the error in the record only. The last error the program sees is set separately by the
// caller.
Call WindowCall(const char* function, Handle window, uint64_t value, bool ok) {
    Call call{function, {}, {}, reinterpret_cast<uintptr_t>(window), value, ok, 0};
    if (!ok) call.error = emulator::internal::ERROR_INVALID_WINDOW_HANDLE;
    return call;
}

}  // namespace

intptr_t SendMessageW(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Call call = WindowCall("SendMessageW", window, message, Exists(window));
    call.bytes = emulator::internal::PackArguments({static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)});
    if (CarriesText(message) && lParam != 0) call.text = reinterpret_cast<const char16_t*>(lParam);
    // Recorded before delivery, so calls made by the window's procedure while it handles the
    // message come after this one in the log. The message's result is therefore not in the record.
    Record(call);
    if (!call.ok) {
        emulator::internal::SetLastError(call.error);
        return 0;
    }
    return emulator::internal::Deliver(window, message, wParam, lParam);
}

bool SetWindowTextW(Handle window, const char16_t* text) {
    Call call = WindowCall("SetWindowTextW", window, 0, Exists(window));
    if (text != nullptr) call.text = text;
    Record(call);
    if (!call.ok) {
        emulator::internal::SetLastError(call.error);
        return false;
    }
    // The text travels as WM_SETTEXT, so a window with its own procedure can act on it or refuse
    // it. The standard controls answer 1, which becomes true.
    return emulator::internal::Deliver(window, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text)) != 0;
}

bool EnableWindow(Handle window, bool enable) {
    // Held from the change until WM_ENABLE has been handled, so no other thread's message is
    // handled between the two. Deliver takes the same lock again, which works because it is
    // recursive.
    std::lock_guard<std::recursive_mutex> messages(emulator::internal::MessageMutex());
    bool wasDisabled = false;
    bool changed = false;
    bool found = false;
    {
        Guard guard(StateMutex());
        if (auto* entry = WindowAt(window)) {
            found = true;
            wasDisabled = !entry->enabled;
            changed = entry->enabled != enable;
            entry->enabled = enable;
        }
    }
    Call call = WindowCall("EnableWindow", window, enable ? 1 : 0, found);
    Record(call);
    if (!found) {
        emulator::internal::SetLastError(call.error);
        return false;
    }
    // WM_ENABLE is sent only for a real change. Disabling a window that is already disabled sends
    // nothing and still returns true.
    if (changed) emulator::internal::Deliver(window, WM_ENABLE, enable ? 1 : 0, 0);
    // Tells whether the window was disabled before, not whether the call worked. False can also
    // mean there is no such window, and then the last error is set.
    return wasDisabled;
}

bool IsWindowEnabled(Handle window) {
    bool enabled = false;
    bool found = false;
    {
        Guard guard(StateMutex());
        if (auto* entry = WindowAt(window)) {
            found = true;
            enabled = entry->enabled;
        }
    }
    // A window that does not exist is logged as a failed call and reported as not enabled.
    Record(WindowCall("IsWindowEnabled", window, enabled ? 1 : 0, found));
    return enabled;
}

int16_t GetKeyState(int key) {
    int16_t state = 0;
    {
        Guard guard(StateMutex());
        state = emulator::internal::KeyState(key);
    }
    Call call{"GetKeyState", {}, {}, 0, static_cast<uint64_t>(key), true, 0};
    // The state is packed as a signed number, so a held key, -0x8000, reads back from the log as
    // -32768 and not 32768.
    call.bytes = emulator::internal::PackArguments({state});
    Record(call);
    return state;
}

}  // namespace platform
