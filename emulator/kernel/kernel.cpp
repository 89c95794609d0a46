// Emulated kernel calls: files, heap, threads, the virtual clock (kernel.h).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/internal.h"
#include "platform/kernel.h"

namespace emulator {
namespace internal {
DeviceOpenResult OpenDevice(const std::u16string& path, uint32_t access, uint32_t share, uint32_t creation,
                            uint32_t flags);
}  // namespace internal

using internal::Guard;
using internal::StateMutex;

namespace {

struct FileEntry {
    std::vector<uint8_t> contents;
    FileFaults faults;
    uint32_t type = platform::FILE_TYPE_DISK;
};

struct OpenFile : internal::Object {
    std::u16string path;
    std::vector<uint8_t> contents;  // a snapshot taken at open
    FileFaults faults;
    uint32_t type = platform::FILE_TYPE_DISK;
    bool writes = false;  // opened with CREATE_ALWAYS: each WriteFile goes to the file's end
    const char* Kind() const override { return "file"; }
};

// Set when the thread's routine has returned, for WaitForSingleObject.
struct ThreadEnd {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

struct ThreadObject : internal::Object {
    std::shared_ptr<ThreadEnd> end = std::make_shared<ThreadEnd>();
    const char* Kind() const override { return "thread"; }
};

// The counter reads as if the machine had been up for a second: a real one is
// never 0, and a timer started at 0 would read as not running.
constexpr int64_t ClockStart = CounterFrequency;

// Set while the clock follows the host's (benchmarks): the real moment it began.
std::atomic<bool> realClock{false};
std::chrono::steady_clock::time_point realStart;

struct Kernel {
    std::map<std::u16string, FileEntry> files;
    std::set<std::u16string> folders;
    std::atomic<int64_t> ticks{ClockStart};
    std::atomic<int64_t> frequency{CounterFrequency};
    std::atomic<uint64_t> sleeps{0};
    std::set<void*> heapBlocks;
    std::function<bool(size_t)> heapFails;
    bool failThread = false;
    uint32_t threadError = 0;
    std::vector<std::thread> threads;
    size_t threadsStarted = 0;
};

Kernel& TheKernel() {
    static Kernel kernel;
    return kernel;
}

// While shut, a thread that CreateThread starts waits before its first act,
// so a test can look at what the starter did before the thread could run.
struct ThreadGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool shut = false;
};

ThreadGate& TheThreadGate() {
    static ThreadGate gate;
    return gate;
}

void WaitAtThreadGate() {
    ThreadGate& gate = TheThreadGate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.opened.wait(lock, [&gate] { return !gate.shut; });
}

const int registered = [] {
    OnReset([] {
        Kernel& k = TheKernel();
        Guard guard(StateMutex());
        k.files.clear();
        k.folders.clear();
        k.ticks = ClockStart;
        k.frequency = CounterFrequency;
        k.sleeps = 0;
        for (void* block : k.heapBlocks) std::free(block);
        k.heapBlocks.clear();
        k.heapFails = nullptr;
        k.failThread = false;
        k.threadsStarted = 0;
        realClock.store(false);
    });
    return 0;
}();

// A handle value that fits the heap handle the real platform returns.
platform::Handle const ProcessHeap = reinterpret_cast<platform::Handle>(uintptr_t{0x5EAB});

}  // namespace

void RunOnRealTime(bool real) {
    realStart = std::chrono::steady_clock::now();
    realClock.store(real);
}

int64_t NowTicks() {
    if (realClock.load()) {
        auto elapsed = std::chrono::steady_clock::now() - realStart;
        return ClockStart +
               std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * (CounterFrequency / 1000000);
    }
    return TheKernel().ticks.load();
}
double NowSeconds() { return static_cast<double>(NowTicks()) / static_cast<double>(CounterFrequency); }
void AdvanceMilliseconds(uint64_t milliseconds) {
    TheKernel().ticks += static_cast<int64_t>(milliseconds) * (CounterFrequency / 1000);
}
void SetCounterFrequency(int64_t frequency) { TheKernel().frequency = frequency; }
uint64_t SleepCount() { return TheKernel().sleeps.load(); }

size_t HeapBlocksHeld() {
    Guard guard(StateMutex());
    return TheKernel().heapBlocks.size();
}

void SetHeapAllocFailure(std::function<bool(size_t bytes)> fails) {
    Guard guard(StateMutex());
    TheKernel().heapFails = std::move(fails);
}

void AddFile(const std::u16string& path, std::vector<uint8_t> contents) {
    Guard guard(StateMutex());
    TheKernel().files[path].contents = std::move(contents);
}

void RemoveFile(const std::u16string& path) {
    Guard guard(StateMutex());
    TheKernel().files.erase(path);
}

void SetFileType(const std::u16string& path, uint32_t type) {
    Guard guard(StateMutex());
    TheKernel().files[path].type = type;
}

void AddFolder(const std::u16string& path) {
    Guard guard(StateMutex());
    TheKernel().folders.insert(path);
}

void SetFileFaults(const std::u16string& path, FileFaults faults) {
    Guard guard(StateMutex());
    TheKernel().files[path].faults = faults;
}

std::vector<uint8_t> FileContents(const std::u16string& path) {
    Guard guard(StateMutex());
    auto found = TheKernel().files.find(path);
    return found == TheKernel().files.end() ? std::vector<uint8_t>{} : found->second.contents;
}

namespace internal {

bool WriteRegularFile(platform::Handle file, const void* buffer, uint32_t bytesToWrite, uint32_t* error) {
    auto object = FindHandleAs<OpenFile>(file);
    if (!object || !object->writes) {
        *error = platform::ERROR_INVALID_HANDLE;
        return false;
    }
    Guard guard(StateMutex());
    auto found = TheKernel().files.find(object->path);
    if (found == TheKernel().files.end()) {
        *error = platform::ERROR_FILE_NOT_FOUND;  // removed while open: nowhere to write
        return false;
    }
    if (found->second.faults.failWrite) {
        *error = found->second.faults.writeError;
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    found->second.contents.insert(found->second.contents.end(), bytes, bytes + bytesToWrite);
    return true;
}

}  // namespace internal

void FailCreateThread(uint32_t error) {
    Guard guard(StateMutex());
    TheKernel().failThread = true;
    TheKernel().threadError = error;
}

void HoldNewThreads() {
    std::lock_guard<std::mutex> lock(TheThreadGate().mutex);
    TheThreadGate().shut = true;
}

void ReleaseThreads() {
    ThreadGate& gate = TheThreadGate();
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.shut = false;
    }
    gate.opened.notify_all();
}

void JoinThreads() {
    ReleaseThreads();  // a held thread would never end
    std::vector<std::thread> threads;
    {
        Guard guard(StateMutex());
        threads.swap(TheKernel().threads);
    }
    for (auto& thread : threads) thread.join();
}

size_t ThreadsStarted() {
    Guard guard(StateMutex());
    return TheKernel().threadsStarted;
}

}  // namespace emulator

namespace platform {

using emulator::Call;
using emulator::Record;
using emulator::internal::SetLastError;

namespace {
// Logs a call that failed and leaves its error for GetLastError. The record
// is moved into the log: the caller returns right after.
}  // namespace

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, void* securityAttributes, uint32_t creation,
                   uint32_t flags, Handle templateFile) {
    Call call{"CreateFileW", path != nullptr ? std::u16string(path) : std::u16string(), {}, 0, access, true, 0};
    // The path as the record holds it, not a copy of its own: gone once the
    // record is in the log, which is the last thing each way out does.
    const std::u16string& name = call.text;
    call.bytes = {static_cast<uint8_t>(share), static_cast<uint8_t>(creation),
                  static_cast<uint8_t>(securityAttributes != nullptr), static_cast<uint8_t>(templateFile != nullptr)};
    call.value = (uint64_t{access} << 32) | flags;
    auto fail = [&](uint32_t error) {
        emulator::internal::FailCall(call, error);
        return InvalidHandle();
    };

    auto device = emulator::internal::OpenDevice(name, access, share, creation, flags);
    if (device.claimed) {
        if (!device.object) return fail(device.error);
        Handle handle = emulator::internal::AddHandle(device.object);
        call.handle = reinterpret_cast<uintptr_t>(handle);
        Record(std::move(call));
        SetLastError(0);
        return handle;
    }

    auto object = std::make_shared<emulator::OpenFile>();
    {
        emulator::internal::Guard guard(emulator::internal::StateMutex());
        auto& files = emulator::TheKernel().files;
        auto found = files.find(name);
        if (emulator::TheKernel().folders.count(name) != 0) return fail(ERROR_ACCESS_DENIED);
        if (creation == CREATE_ALWAYS) {
            if (found != files.end() && found->second.faults.failOpen) return fail(found->second.faults.openError);
            found = files.emplace(name, emulator::FileEntry{}).first;
            found->second.contents.clear();
            object->writes = true;
        }
        if (found == files.end()) return fail(ERROR_FILE_NOT_FOUND);
        if (found->second.faults.failOpen) return fail(found->second.faults.openError);
        object->path = name;
        object->contents = found->second.contents;
        object->faults = found->second.faults;
        object->type = found->second.type;
    }
    Handle handle = emulator::internal::AddHandle(object);
    call.handle = reinterpret_cast<uintptr_t>(handle);
    Record(std::move(call));
    SetLastError(0);
    return handle;
}

bool CloseHandle(Handle handle) {
    bool ok = emulator::internal::RemoveHandle(handle);
    Record(Call{"CloseHandle", {}, {}, reinterpret_cast<uintptr_t>(handle), 0, ok, ok ? 0u : ERROR_INVALID_HANDLE});
    if (!ok) SetLastError(ERROR_INVALID_HANDLE);
    return ok;
}

bool GetFileSizeEx(Handle file, int64_t* size) {
    auto object = emulator::internal::FindHandleAs<emulator::OpenFile>(file);
    Call call{"GetFileSizeEx", {}, {}, reinterpret_cast<uintptr_t>(file), 0, true, 0};
    if (!object || object->faults.failSize) {
        emulator::internal::FailCall(call, !object ? ERROR_INVALID_HANDLE : object->faults.sizeError);
        return false;
    }
    *size =
        object->faults.reportedSize >= 0 ? object->faults.reportedSize : static_cast<int64_t>(object->contents.size());
    call.value = static_cast<uint64_t>(*size);
    Record(std::move(call));
    return true;
}

uint32_t GetFileType(Handle file) {
    auto object = emulator::internal::FindHandleAs<emulator::OpenFile>(file);
    Call call{"GetFileType", {}, {}, reinterpret_cast<uintptr_t>(file), 0, true, 0};
    if (!object) {
        emulator::internal::FailCall(call, ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    call.value = object->type;
    Record(std::move(call));
    SetLastError(0);
    return object->type;
}

uint32_t GetFileAttributesW(const char16_t* path) {
    Call call{"GetFileAttributesW", path != nullptr ? std::u16string(path) : std::u16string(), {}, 0, 0, true, 0};
    uint32_t attributes = INVALID_FILE_ATTRIBUTES;
    {
        emulator::internal::Guard guard(emulator::internal::StateMutex());
        const emulator::Kernel& kernel = emulator::TheKernel();
        if (kernel.folders.count(call.text) != 0) {
            attributes = FILE_ATTRIBUTE_DIRECTORY;
        } else if (kernel.files.count(call.text) != 0) {
            attributes = FILE_ATTRIBUTE_NORMAL;
        }
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        emulator::internal::FailCall(call, ERROR_FILE_NOT_FOUND);
        return attributes;
    }
    call.value = attributes;
    Record(std::move(call));
    return attributes;
}

bool ReadFile(Handle file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead, Overlapped* overlapped) {
    auto object = emulator::internal::FindHandleAs<emulator::OpenFile>(file);
    Call call{"ReadFile", {}, {}, reinterpret_cast<uintptr_t>(file), bytesToRead, true, 0};
    if (bytesRead != nullptr) *bytesRead = 0;
    if (!object || object->faults.failRead) {
        emulator::internal::FailCall(call, !object ? ERROR_INVALID_HANDLE : object->faults.readError);
        return false;
    }
    uint64_t offset = overlapped != nullptr ? (uint64_t{overlapped->offsetHigh} << 32) | overlapped->offset : 0;
    if (offset > object->contents.size()) offset = object->contents.size();
    uint64_t available = object->contents.size() - offset;
    uint32_t count = static_cast<uint32_t>(available < bytesToRead ? available : bytesToRead);
    for (uint32_t i = 0; i < count; ++i) static_cast<uint8_t*>(buffer)[i] = object->contents[offset + i];
    if (bytesRead != nullptr) *bytesRead = count;
    call.bytes.assign(object->contents.begin() + static_cast<std::ptrdiff_t>(offset),
                      object->contents.begin() + static_cast<std::ptrdiff_t>(offset + count));
    Record(std::move(call));
    return true;
}

Handle GetProcessHeap() { return emulator::ProcessHeap; }

void* HeapAlloc(Handle heap, uint32_t flags, size_t bytes) {
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    auto& kernel = emulator::TheKernel();
    Call call{"HeapAlloc", {}, {}, reinterpret_cast<uintptr_t>(heap), bytes, true, 0};
    call.bytes = {static_cast<uint8_t>(flags)};
    if (heap != emulator::ProcessHeap || (kernel.heapFails && kernel.heapFails(bytes))) {
        call.ok = false;
        Record(std::move(call));
        return nullptr;
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    kernel.heapBlocks.insert(block);
    Record(std::move(call));
    return block;
}

bool HeapFree(Handle heap, uint32_t flags, void* memory) {
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    auto& kernel = emulator::TheKernel();
    bool ok = heap == emulator::ProcessHeap && flags == 0 && kernel.heapBlocks.erase(memory) == 1;
    if (ok) std::free(memory);
    Record(Call{"HeapFree", {}, {}, reinterpret_cast<uintptr_t>(heap), 0, ok, 0});
    if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
    return ok;
}

Handle CreateThread(void* securityAttributes, size_t stackSize, ThreadRoutine start, void* parameter,
                    uint32_t creationFlags, uint32_t* threadId) {
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    auto& kernel = emulator::TheKernel();
    Call call{"CreateThread", {}, {}, 0, stackSize, true, 0};
    call.bytes = {static_cast<uint8_t>(securityAttributes != nullptr), static_cast<uint8_t>(parameter != nullptr),
                  static_cast<uint8_t>(creationFlags), static_cast<uint8_t>(threadId != nullptr)};
    if (kernel.failThread) {
        kernel.failThread = false;
        emulator::internal::FailCall(call, kernel.threadError);
        return nullptr;
    }
    kernel.threadsStarted++;
    auto thread = std::make_shared<emulator::ThreadObject>();
    std::shared_ptr<emulator::ThreadEnd> end = thread->end;
    Handle handle = emulator::internal::AddHandle(thread);
    call.handle = reinterpret_cast<uintptr_t>(handle);
    // Recorded before the thread runs, so a test can act at the moment
    // between the request and the thread's first act.
    Record(std::move(call));
    kernel.threads.emplace_back([start, parameter, end] {
        emulator::WaitAtThreadGate();
        start(parameter);
        std::lock_guard<std::mutex> lock(end->mutex);
        end->done = true;
        end->ended.notify_all();
    });
    if (threadId != nullptr) *threadId = 1;
    return handle;
}

// Threads only. The wait is in real time: the thread runs on the virtual
// clock and ends as fast as the host lets it. The state lock is not held
// while waiting, so the thread can go on calling the seam.
uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds) {
    auto thread = emulator::internal::FindHandleAs<emulator::ThreadObject>(handle);
    Record(
        Call{"WaitForSingleObject", {}, {}, reinterpret_cast<uintptr_t>(handle), milliseconds, thread != nullptr, 0});
    if (thread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(thread->end->mutex);
    auto done = [&] { return thread->end->done; };
    if (milliseconds == INFINITE) {
        thread->end->ended.wait(lock, done);
        return WAIT_OBJECT_0;
    }
    return thread->end->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), done) ? WAIT_OBJECT_0
                                                                                            : WAIT_TIMEOUT;
}

uint32_t SleepEx(uint32_t milliseconds, bool alertable) {
    emulator::TheKernel().sleeps++;
    if (emulator::realClock.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    } else {
        emulator::AdvanceMilliseconds(milliseconds);
    }
    Record(Call{"SleepEx", {}, {}, 0, milliseconds, !alertable, 0});
    return 0;
}

// Each seam lock maps to a real mutex, made on first use. The state lock is not
// held while waiting for it.
static std::mutex& MutexFor(Lock* lock) {
    static std::mutex tableMutex;
    static std::map<Lock*, std::unique_ptr<std::mutex>> table;
    std::lock_guard<std::mutex> guard(tableMutex);
    auto& slot = table[lock];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

void AcquireSRWLockExclusive(Lock* lock) { MutexFor(lock).lock(); }
void ReleaseSRWLockExclusive(Lock* lock) { MutexFor(lock).unlock(); }

bool QueryPerformanceCounter(int64_t* count) {
    *count = emulator::NowTicks();
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
    *frequency = emulator::TheKernel().frequency.load();
    return true;
}

void GetSystemTimeAsFileTime(FileTime* time) {
    // The wall clock moves with the virtual one, whatever the counter's frequency reads.
    uint64_t since = static_cast<uint64_t>(emulator::NowTicks() - emulator::ClockStart);
    uint64_t intervals = emulator::WallClockStart + since * 10000000u / emulator::CounterFrequency;
    time->lowDateTime = static_cast<uint32_t>(intervals);
    time->highDateTime = static_cast<uint32_t>(intervals >> 32);
}

}  // namespace platform
