// The emulated message queue and loop: posted messages, the quit message,
// and dispatching to window procedures.
#include "emulator/windows/window_table.h"
#include "platform/kernel.h"
#include "platform/window.h"

namespace emulator {

using internal::Guard;
using internal::StateMutex;
using internal::World;

void PostQueuedMessage(platform::Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Guard guard(StateMutex());
    World().queue.push_back(platform::Msg{window, message, wParam, lParam, 0, {0, 0}});
}

void WhenQueueEmpty(std::function<void()> action) {
    Guard guard(StateMutex());
    World().whenQueueEmpty = std::move(action);
}

std::optional<int32_t> QuitPosted() {
    Guard guard(StateMutex());
    return World().quit;
}

}  // namespace emulator

namespace platform {

using emulator::Call;
using emulator::Record;
using emulator::internal::Guard;
using emulator::internal::PackArguments;
using emulator::internal::StateMutex;
using emulator::internal::World;

namespace {

constexpr uint32_t VK_TAB = 0x09;

// Takes the next message: posted ones first, then a posted quit.
bool TakeMessage(Msg* message) {
    Guard guard(StateMutex());
    auto& world = World();
    if (!world.queue.empty()) {
        *message = world.queue.front();
        world.queue.pop_front();
        return true;
    }
    if (world.quit) {
        *message = Msg{nullptr, WM_QUIT, static_cast<uintptr_t>(*world.quit), 0, 0, {0, 0}};
        world.quit.reset();
        return true;
    }
    return false;
}

void RecordMessageCall(const char* function, const Msg* message, uint64_t value, bool ok) {
    Call call{function, {}, {}, message != nullptr ? reinterpret_cast<uintptr_t>(message->hwnd) : 0, value, ok, 0};
    if (message != nullptr) {
        call.bytes = PackArguments({message->message, static_cast<int64_t>(message->wParam), message->lParam});
    }
    Record(std::move(call));
}

}  // namespace

void PostQuitMessage(int32_t exitCode) {
    Record(Call{"PostQuitMessage", {}, {}, 0, static_cast<uint64_t>(static_cast<int64_t>(exitCode)), true, 0});
    Guard guard(StateMutex());
    World().quit = exitCode;
}

int32_t GetMessageW(Msg* message, Handle window, uint32_t filterMin, uint32_t filterMax) {
    bool taken = TakeMessage(message);
    if (!taken) {
        std::function<void()> action;
        {
            Guard guard(StateMutex());
            action = World().whenQueueEmpty;
        }
        if (action) action();
        taken = TakeMessage(message);
    }
    // An empty queue would wait for ever; the emulator fails the call instead
    // and leaves the message as it was.
    int32_t result = !taken ? -1 : message->message == WM_QUIT ? 0 : 1;
    Call call{"GetMessageW", {}, {}, reinterpret_cast<uintptr_t>(window), taken ? message->message : 0, taken, 0};
    call.bytes = PackArguments({filterMin, filterMax, result});
    Record(std::move(call));
    if (!taken) emulator::internal::SetLastError(ERROR_INVALID_PARAMETER);
    return result;
}

// The dialog manager takes the Tab key for itself (moving the focus among the
// controls); everything else is left to the caller.
bool IsDialogMessageW(Handle dialog, Msg* message) {
    bool handled = message != nullptr && (message->message == WM_KEYDOWN || message->message == WM_KEYUP) &&
                   message->wParam == VK_TAB;
    RecordMessageCall("IsDialogMessageW", message, reinterpret_cast<uintptr_t>(dialog), handled);
    return handled;
}

bool TranslateMessage(const Msg* message) {
    bool key = message != nullptr && message->message >= WM_KEYDOWN && message->message <= WM_SYSKEYUP;
    RecordMessageCall("TranslateMessage", message, 0, key);
    return key;
}

intptr_t DispatchMessageW(const Msg* message) {
    RecordMessageCall("DispatchMessageW", message, 0, message != nullptr && message->hwnd != nullptr);
    if (message == nullptr || message->hwnd == nullptr) return 0;
    return emulator::internal::Deliver(message->hwnd, message->message, message->wParam, message->lParam);
}

}  // namespace platform
