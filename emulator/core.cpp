// The emulator's core: lock, reset hooks, call log, handle table, last error.
#include <map>
#include <vector>

#include "emulator/internal.h"
#include "platform/kernel.h"

namespace emulator {
namespace internal {

// Holds what the emulated calls share: the handle table, the call log, the reset hooks and one
// optional hook run after each record. All of Core is reached under StateMutex, which is recursive
// because code that already holds it goes on to call AddHandle or Record. Close routines, the
// device opener and the hooks run only after the guard taken here is released. The last error
// stands apart: each thread has its own and no lock covers it.
std::recursive_mutex& StateMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

namespace {
thread_local uint32_t lastError = 0;

struct Core {
    std::vector<std::function<void()>> resetHooks;
    std::vector<Call> log;
    std::map<uintptr_t, std::shared_ptr<Object>> handles;
    uintptr_t nextHandle = 0x1000;
    DeviceOpener deviceOpener;
    std::function<void(const Call&)> afterEachCall;
};

Core& TheCore() {
    static Core core;
    return core;
}
}  // namespace

void SetLastError(uint32_t error) { lastError = error; }

platform::Handle AddHandle(std::shared_ptr<Object> object) {
    Guard guard(StateMutex());
    Core& core = TheCore();
    uintptr_t value = core.nextHandle;
    // Values are not used again before a Reset, so a stale handle finds nothing instead of a newer
    // object: 0x1000, then 0x1004, then 0x1008.
    core.nextHandle += 4;
    core.handles[value] = std::move(object);
    return reinterpret_cast<platform::Handle>(value);
}

std::shared_ptr<Object> FindHandle(platform::Handle handle) {
    Guard guard(StateMutex());
    auto found = TheCore().handles.find(reinterpret_cast<uintptr_t>(handle));
    return found == TheCore().handles.end() ? nullptr : found->second;
}

bool RemoveHandle(platform::Handle handle) {
    std::shared_ptr<Object> object;
    {
        Guard guard(StateMutex());
        auto found = TheCore().handles.find(reinterpret_cast<uintptr_t>(handle));
        if (found == TheCore().handles.end()) return false;
        object = found->second;
        TheCore().handles.erase(found);
    }
    // By now the table has no entry and this function's guard is gone; the local pointer keeps the
    // object alive through its Close.
    object->Close();
    return true;
}

void SetDeviceOpener(DeviceOpener opener) {
    Guard guard(StateMutex());
    TheCore().deviceOpener = std::move(opener);
}

DeviceOpenResult OpenDevice(const std::u16string& path, uint32_t access, uint32_t share, uint32_t creation,
                            uint32_t flags) {
    DeviceOpener opener;
    {
        Guard guard(StateMutex());
        opener = TheCore().deviceOpener;
    }
    return opener ? opener(path, access, share, creation, flags) : DeviceOpenResult{};
}

}  // namespace internal

using internal::Guard;
using internal::StateMutex;
using internal::TheCore;

void OnReset(std::function<void()> hook) {
    Guard guard(StateMutex());
    TheCore().resetHooks.push_back(std::move(hook));
}

void Reset() {
    // Joined before the lock is taken, since a thread may need that lock to finish.
    JoinThreads();
    std::vector<std::function<void()>> hooks;
    {
        Guard guard(StateMutex());
        // A copy: the hooks stay registered and run again at the next Reset.
        hooks = TheCore().resetHooks;
        TheCore().log.clear();
        // Drops the objects without calling Close, so what a Close would undo must be cleared by a
        // reset hook.
        TheCore().handles.clear();
        TheCore().nextHandle = 0x1000;
        TheCore().afterEachCall = nullptr;
    }
    for (auto& hook : hooks) hook();
    internal::SetLastError(0);
}

void Record(Call call) {
    std::function<void(const Call&)> hook;
    {
        Guard guard(StateMutex());
        hook = TheCore().afterEachCall;
        if (!hook) {
            TheCore().log.push_back(std::move(call));
            return;
        }
        TheCore().log.push_back(call);
    }
    // One flag per thread: calls the hook makes are logged above but do not run it again, while
    // other threads still run it.
    thread_local bool inHook = false;
    if (inHook) return;
    inHook = true;
    hook(call);
    inHook = false;
}

void AfterEachCall(std::function<void(const Call&)> hook) {
    Guard guard(StateMutex());
    TheCore().afterEachCall = std::move(hook);
}

std::vector<Call> CallLog() {
    Guard guard(StateMutex());
    return TheCore().log;
}

std::vector<std::string> CallNames() {
    Guard guard(StateMutex());
    std::vector<std::string> names;
    for (const Call& call : TheCore().log) names.push_back(call.function);
    return names;
}

void ClearCallLog() {
    Guard guard(StateMutex());
    TheCore().log.clear();
}

size_t HandlesHeld() {
    Guard guard(StateMutex());
    return TheCore().handles.size();
}

}  // namespace emulator

namespace platform {
uint32_t GetLastError() { return emulator::internal::lastError; }
}  // namespace platform
