// The emulated windows: the table, the message lock, the key states, and
// what tests read back.
#include "emulator/windows/window_table.h"

#include <algorithm>
#include <map>

#include "platform/controls.h"
#include "platform/window.h"

namespace emulator {
namespace internal {

namespace {
// Registers the reset hook during static initialisation. The lambda returns 0 only so that there
// is a value to initialise, and the hook itself runs at each reset.
const int registered = [] {
    OnReset([] {
        Guard guard(StateMutex());
        // Replacing the whole world also restarts the handle and order counters and drops the
        // watcher, so a Window pointer obtained before a reset must not be used after it.
        World() = WindowWorld{};
    });
    return 0;
}();
}  // namespace

WindowWorld& World() {
    // Built on first call, so the world is ready whichever static initialiser asks for it first.
    static WindowWorld world;
    return world;
}

std::u16string Lower(const std::u16string& text) {
    std::u16string lower = text;
    for (char16_t& unit : lower) {
        // Only A to Z change, whatever the locale: "ComboBox" becomes "combobox", while an
        // accented capital stays as it is.
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
    return lower;
}

platform::Handle NewHandle() {
    Guard guard(StateMutex());
    uintptr_t value = World().nextHandle;
    // Values go up by 16 (0x20000000, then 0x20000010) and are not handed out again before a
    // reset, so the handle of a removed window finds nothing instead of a newer window.
    World().nextHandle += 0x10;
    return reinterpret_cast<platform::Handle>(value);
}

std::recursive_mutex& MessageMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

platform::Handle AddWindow(Window window) {
    Guard guard(StateMutex());
    // NewHandle takes the state lock again while it is held here, which needs a recursive mutex.
    platform::Handle handle = NewHandle();
    window.order = World().nextOrder++;
    World().windows[reinterpret_cast<uintptr_t>(handle)] = std::move(window);
    return handle;
}

// The pointer leads into the map itself. Adding other windows does not move it, but removing this
// one or resetting ends it, so keep the state lock for as long as it is used.
Window* WindowAt(platform::Handle handle) {
    auto& windows = World().windows;
    auto found = windows.find(reinterpret_cast<uintptr_t>(handle));
    return found == windows.end() ? nullptr : &found->second;
}

// Erases just this entry: no message is sent, and children keep the old parent handle. An unknown
// handle gives false.
bool RemoveWindow(platform::Handle handle) {
    Guard guard(StateMutex());
    return World().windows.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
}

std::vector<platform::Handle> ChildrenOf(platform::Handle parent) {
    std::vector<std::pair<uint64_t, platform::Handle>> found;
    for (auto& [value, window] : World().windows) {
        if (window.parent == parent) found.emplace_back(window.order, reinterpret_cast<platform::Handle>(value));
    }
    // The map runs in handle order, so the pairs are sorted by their first member, the creation
    // order. A null parent lists the windows that have none.
    std::sort(found.begin(), found.end());
    std::vector<platform::Handle> children;
    for (auto& entry : found) children.push_back(entry.second);
    return children;
}

bool IsClass(const Window& window, const char16_t* name) { return Lower(window.className) == Lower(name); }

int16_t KeyState(int key) {
    auto found = World().keys.find(key);
    return found == World().keys.end() ? int16_t{0} : found->second;
}

std::vector<uint8_t> PackArguments(std::initializer_list<int64_t> arguments) {
    std::vector<uint8_t> bytes;
    for (int64_t argument : arguments) {
        // Lowest byte first, eight bytes for each number: 0x0102 becomes 02 01 and six zeros, and
        // -1 becomes eight FF bytes.
        for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<uint8_t>(uint64_t(argument) >> shift));
    }
    return bytes;
}

intptr_t Deliver(platform::Handle handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Held until the handler returns. Being recursive, it lets a procedure deliver further
    // messages on the same thread.
    std::lock_guard<std::recursive_mutex> messages(MessageMutex());
    platform::WindowProcedure procedure = nullptr;
    MessageWatcher watcher;
    {
        // The state lock covers only the lookup. Procedure and watcher are copied out so that both
        // run without it; a handler that delivers again would otherwise take the message lock
        // after the state lock, the forbidden order.
        Guard guard(StateMutex());
        Window* window = WindowAt(handle);
        if (window == nullptr) {
            // Zero is also an ordinary message result, so the last error is what tells a caller
            // that the window was not there.
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        procedure = window->procedure;
        watcher = World().watcher;
    }
    // The watcher sees the message before it is handled, so it observes the state from before any
    // change.
    if (watcher) watcher(handle, message, wParam, lParam);
    if (procedure != nullptr) return procedure(handle, message, wParam, lParam);
    return StandardControlMessage(handle, message, wParam, lParam);
}

}  // namespace internal

using internal::Guard;
using internal::StateMutex;
using internal::Window;
using internal::WindowAt;

platform::Handle MakeWindow(const std::u16string& className, const std::u16string& text, platform::Handle parent,
                            uint32_t style, platform::WindowProcedure procedure) {
    Window window;
    window.className = className;
    window.text = text;
    window.style = style;
    window.parent = parent;
    window.procedure = procedure;
    window.enabled = (style & 0x08000000u) == 0;  // WS_DISABLED
    window.visible = (style & 0x10000000u) != 0;  // WS_VISIBLE
    return internal::AddWindow(std::move(window));
}

namespace {
// Runs the reader under the state lock and returns its result by value, so callers hold a copy and
// no reference into the table. An unknown handle yields the absent value.
template <typename T, typename Read>
T ReadWindow(platform::Handle handle, T absent, Read read) {
    Guard guard(StateMutex());
    Window* window = WindowAt(handle);
    return window == nullptr ? absent : read(*window);
}

bool IsDropDownList(const Window& window) {
    // Both low bits are compared because the combo box kinds are numbers, not flags: CBS_DROPDOWN
    // is 2 and CBS_DROPDOWNLIST is 3, so testing a single bit would confuse them.
    return internal::IsClass(window, u"ComboBox") && (window.style & 3u) == platform::CBS_DROPDOWNLIST;
}
}  // namespace

bool WindowExists(platform::Handle window) {
    return ReadWindow(window, false, [](const Window&) { return true; });
}

size_t WindowsHeld() {
    Guard guard(StateMutex());
    return internal::World().windows.size();
}

std::u16string WindowClass(platform::Handle window) {
    return ReadWindow(window, std::u16string(), [](const Window& w) { return w.className; });
}

std::u16string WindowText(platform::Handle window) {
    return ReadWindow(window, std::u16string(), [](const Window& w) {
        if (!IsDropDownList(w)) return w.text;
        // A drop-down list shows its selected row and its text field is ignored. The selection
        // must be -1 or a valid index into rows.
        return w.selection >= 0 ? w.rows[static_cast<size_t>(w.selection)] : std::u16string();
    });
}

bool WindowEnabled(platform::Handle window) {
    return ReadWindow(window, false, [](const Window& w) { return w.enabled; });
}

bool WindowVisible(platform::Handle window) {
    return ReadWindow(window, false, [](const Window& w) { return w.visible; });
}

uint32_t WindowStyle(platform::Handle window) {
    return ReadWindow(window, 0u, [](const Window& w) { return w.style; });
}

uint32_t WindowExStyle(platform::Handle window) {
    return ReadWindow(window, 0u, [](const Window& w) { return w.exStyle; });
}

platform::Handle WindowParent(platform::Handle window) {
    return ReadWindow(window, platform::Handle{nullptr}, [](const Window& w) { return w.parent; });
}

WindowRect WindowPlacement(platform::Handle window) {
    return ReadWindow(window, WindowRect{}, [](const Window& w) { return w.rect; });
}

platform::Handle WindowFont(platform::Handle window) {
    return ReadWindow(window, platform::Handle{nullptr}, [](const Window& w) { return w.font; });
}

std::vector<std::u16string> ComboRows(platform::Handle comboBox) {
    return ReadWindow(comboBox, std::vector<std::u16string>(), [](const Window& w) { return w.rows; });
}

int ComboSelection(platform::Handle comboBox) {
    return ReadWindow(comboBox, -1, [](const Window& w) { return w.selection; });
}

void UserSelectsRow(platform::Handle comboBox, int row) {
    platform::Handle parent = nullptr;
    {
        Guard guard(StateMutex());
        Window* window = WindowAt(comboBox);
        if (window == nullptr) return;
        // A row outside the list clears the selection: with three rows, 2 is kept while 3 and -5
        // both become -1. The parent is notified in either case.
        window->selection = row >= 0 && static_cast<size_t>(row) < window->rows.size() ? row : -1;
        parent = window->parent;
    }
    if (parent == nullptr) return;
    // WM_COMMAND carries the notification code in the high word; the low word, the control's
    // identifier, stays 0, so the parent has to recognise the combo box by the handle in lParam.
    uintptr_t wParam = uintptr_t{platform::CBN_SELCHANGE} << 16;
    internal::Deliver(parent, platform::WM_COMMAND, wParam, reinterpret_cast<intptr_t>(comboBox));
}

// Changes the flag alone: nothing is delivered, so neither the window's procedure nor the watcher
// hears of it.
void SetWindowEnabledQuietly(platform::Handle handle, bool enabled) {
    Guard guard(StateMutex());
    if (Window* window = WindowAt(handle)) window->enabled = enabled;
}

std::vector<int64_t> CallArguments(const Call& call) {
    std::vector<int64_t> arguments;
    // Reads whole groups of eight and ignores a shorter tail: 20 bytes give two numbers.
    for (size_t at = 0; at + 8 <= call.bytes.size(); at += 8) {
        uint64_t value = 0;
        // Starts from the highest byte, undoing PackArguments: 02 01 and six zeros give 0x0102
        // again.
        for (int i = 7; i >= 0; --i) value = value << 8 | call.bytes[at + static_cast<size_t>(i)];
        arguments.push_back(static_cast<int64_t>(value));
    }
    return arguments;
}

void WatchMessages(MessageWatcher watcher) {
    Guard guard(StateMutex());
    // An empty watcher ends the watching. A delivery that has already copied the old one still
    // calls it.
    internal::World().watcher = std::move(watcher);
}

void SetKeyState(int key, int16_t state) {
    Guard guard(StateMutex());
    internal::World().keys[key] = state;
}

}  // namespace emulator
