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
#include "platform/file_writes.h"
#include "platform/kernel.h"

namespace emulator {
namespace internal {
// Carries out the kernel calls against one process-wide Kernel record, which tests fill and
// inspect through the emulator functions. An opened file is an OpenFile in the shared handle
// table: a handle for reading keeps the snapshot taken at open, while reads, writes and sizes
// through a handle for writing follow the file as it stands. The file calls do their work first
// and log it last, so a hook sees the finished effect. Time is virtual unless RunOnRealTime
// switches it, so a sleep only adds ticks. Waits give up the state lock, since the thread waited
// for may need it.
DeviceOpenResult OpenDevice(const std::u16string& path, uint32_t access, uint32_t share, uint32_t creation,
                            uint32_t flags);
}  // namespace internal

using internal::Guard;
using internal::StateMutex;

namespace {

// Faults and type belong to the path and are copied into each handle at open.
struct FileEntry {
    std::vector<uint8_t> contents;
    FileFaults faults;
    uint32_t type = platform::FILE_TYPE_DISK;
};

struct OpenFile : internal::Object {
    std::u16string path;
    std::vector<uint8_t> contents;  // a snapshot taken at open, unless `live`
    // Copied at open even for a live handle: faults set later on the path reach only handles
    // opened after that.
    FileFaults faults;
    uint32_t type = platform::FILE_TYPE_DISK;
    bool live = false;     // opened for writing: every call goes to the file as it is now
    // Also where a write without an Overlapped goes; such a write moves it on, one with an
    // Overlapped leaves it alone.
    int64_t position = 0;  // SetFilePointerEx's, for SetEndOfFile
    bool locked = false;   // holds the file's lock
    const char* Kind() const override { return "file"; }
    void Close() override;
};

// Set when the thread's routine has returned, for WaitForSingleObject.
struct ThreadEnd {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

struct ThreadObject : internal::Object {
    // Shared with the running thread's closure, so the thread can still report its end after its
    // handle is closed and this object is gone.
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
    std::set<std::u16string> readOnlyFolders;
    // Free bytes left for file contents. Negative means no limit, and then nothing is counted.
    int64_t diskSpace = -1;
    // The paths whose lock a handle holds; waiters are woken at each release.
    std::set<std::u16string> lockedPaths;
    // The _any kind is needed because the state lock is a recursive mutex, which
    // std::condition_variable cannot wait on.
    std::condition_variable_any lockReleased;
    uint64_t lockWaits = 0;
    // Atomic, like the frequency and the sleep count, so the clock can be read and moved without
    // the state lock.
    std::atomic<int64_t> ticks{ClockStart};
    std::atomic<int64_t> frequency{CounterFrequency};
    std::atomic<uint64_t> sleeps{0};
    // The blocks handed out and not yet freed. HeapFree accepts only what is in here, and a reset
    // frees what is left.
    std::set<void*> heapBlocks;
    std::function<bool(size_t)> heapFails;
    bool failThread = false;
    uint32_t threadError = 0;
    // Closing a thread's handle does not touch its entry here. Each must be joined before it is
    // destroyed, or std::thread ends the process; JoinThreads does that.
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
    // The gate has a mutex of its own, so a thread held here keeps nobody from the state lock.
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
    // With the gate open the condition holds at once and the thread passes without waiting; a
    // spurious wake-up with it shut goes back to waiting.
    gate.opened.wait(lock, [&gate] { return !gate.shut; });
}

// Registers the reset hook as this constant is initialised. Reset joins the threads and drops the
// handles before running it, so the files, locks and heap blocks are cleared after their users
// have ended.
const int registered = [] {
    OnReset([] {
        Kernel& k = TheKernel();
        Guard guard(StateMutex());
        k.files.clear();
        k.folders.clear();
        k.readOnlyFolders.clear();
        k.diskSpace = -1;
        k.lockedPaths.clear();
        k.lockWaits = 0;
        k.ticks = ClockStart;
        k.frequency = CounterFrequency;
        k.sleeps = 0;
        // Freed before the set is cleared, as the set is the only list of these blocks.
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

// The folder a path is in: all before its last separator.
std::u16string ParentOf(const std::u16string& path) {
    // "C:\logs\a.txt" gives "C:\logs", and "C:\logs" gives "C:". A bare "a.txt" gives the empty
    // string, which IsFolder accepts only if a folder of that name was added.
    size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

// A drive's root ("C:") is always there; any other folder only once made.
bool IsFolder(const Kernel& kernel, const std::u16string& path) {
    return kernel.folders.count(path) != 0 || (path.size() == 2 && path[1] == u':');
}

}  // namespace

void OpenFile::Close() {
    // Runs from CloseHandle and also from UnlockFileEx. Without this test, closing a handle after
    // unlocking it would release a lock that another handle has taken on the same path since.
    if (!locked) return;
    Guard guard(StateMutex());
    TheKernel().lockedPaths.erase(path);
    locked = false;
    // Waiters for different paths share this condition, so all are woken and each checks its own
    // path again.
    TheKernel().lockReleased.notify_all();
}

void RunOnRealTime(bool real) {
    // Stored before the flag, so a thread that sees the real clock switched on also sees the
    // moment it counts from.
    realStart = std::chrono::steady_clock::now();
    realClock.store(real);
}

int64_t NowTicks() {
    if (realClock.load()) {
        auto elapsed = std::chrono::steady_clock::now() - realStart;
        // The factor is a whole number of ticks per microsecond, so the division is exact only
        // while CounterFrequency is a multiple of 1,000,000. Starting from ClockStart keeps the
        // reading above 0 here too.
        return ClockStart +
               std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * (CounterFrequency / 1000000);
    }
    return TheKernel().ticks.load();
}
double NowSeconds() { return static_cast<double>(NowTicks()) / static_cast<double>(CounterFrequency); }
void AdvanceMilliseconds(uint64_t milliseconds) {
    // Moves the virtual clock only; while the real one is on, NowTicks does not read these ticks.
    TheKernel().ticks += static_cast<int64_t>(milliseconds) * (CounterFrequency / 1000);
}
// Changes only what QueryPerformanceFrequency reports. The clock goes on counting in
// CounterFrequency, and NowSeconds divides by that.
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
    // Replaces the contents alone: faults and type set earlier for the path stay, and the disk
    // space is not charged.
    TheKernel().files[path].contents = std::move(contents);
}

void RemoveFile(const std::u16string& path) {
    Guard guard(StateMutex());
    TheKernel().files.erase(path);
}

void SetFileType(const std::u16string& path, uint32_t type) {
    Guard guard(StateMutex());
    // Makes an empty file when the path has none, as SetFileFaults does, so the order of these
    // calls and AddFile does not matter.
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
    return found == TheKernel().files.end() ? std::vector<uint8_t>() : found->second.contents;
}

bool FileExists(const std::u16string& path) {
    Guard guard(StateMutex());
    return TheKernel().files.count(path) != 0;
}

bool FolderExists(const std::u16string& path) {
    Guard guard(StateMutex());
    return IsFolder(TheKernel(), path);
}

void SetFolderReadOnly(const std::u16string& path) {
    Guard guard(StateMutex());
    TheKernel().readOnlyFolders.insert(path);
}

void SetDiskSpace(int64_t bytes) {
    Guard guard(StateMutex());
    TheKernel().diskSpace = bytes;
}

uint64_t LockWaits() {
    Guard guard(StateMutex());
    return TheKernel().lockWaits;
}

void FailCreateThread(uint32_t error) {
    Guard guard(StateMutex());
    // Holds for one CreateThread call, which clears it again.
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
        // Taken out under the lock but joined outside it, since the threads may need the lock to
        // finish. A second call finds the list empty and returns.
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

// Offers the path to the card model first and turns to the files only when it is not claimed.
// There it finds or makes the entry as the creation mode asks and copies it into a new OpenFile
// behind a handle.
Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, void* securityAttributes, uint32_t creation,
                   uint32_t flags, Handle templateFile) {
    Call call{"CreateFileW", path != nullptr ? std::u16string(path) : std::u16string(), {}, 0, access, true, 0};
    // The path as the record holds it, not a copy of its own: gone once the
    // record is in the log, which is the last thing each way out does.
    const std::u16string& name = call.text;
    // For the log: the low bytes of share and creation, then whether security attributes and a
    // template were given.
    call.bytes = {static_cast<uint8_t>(share), static_cast<uint8_t>(creation),
                  static_cast<uint8_t>(securityAttributes != nullptr), static_cast<uint8_t>(templateFile != nullptr)};
    // Access goes in the upper half and flags in the lower: access 0x80000000 with flags 0x80 is
    // logged as 0x8000000000000080.
    call.value = (uint64_t{access} << 32) | flags;
    auto fail = [&](uint32_t error) {
        emulator::internal::FailCall(call, error);
        return InvalidHandle();
    };

    auto device = emulator::internal::OpenDevice(name, access, share, creation, flags);
    if (device.claimed) {
        // A claimed path without an object is a failed open with the device's own error; it does
        // not fall through to the files.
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
        emulator::Kernel& kernel = emulator::TheKernel();
        auto& files = kernel.files;
        auto found = files.find(name);
        // Checked before anything is created, so a file can never be made here under a folder's
        // name.
        if (kernel.folders.count(name) != 0) return fail(ERROR_ACCESS_DENIED);
        // CREATE_ALWAYS (a trace) empties the file or makes it; OPEN_ALWAYS
        // (the history) makes it only when missing. Either makes it only in a
        // folder that exists and may be written.
        if (creation == CREATE_ALWAYS || (found == files.end() && creation == OPEN_ALWAYS)) {
            // Comes before the emptying below, so an open that is set to fail leaves the old
            // contents in place.
            if (found != files.end() && found->second.faults.failOpen) return fail(found->second.faults.openError);
            if (found == files.end()) {
                std::u16string parent = emulator::ParentOf(name);
                if (!emulator::IsFolder(kernel, parent)) return fail(ERROR_PATH_NOT_FOUND);
                // A read-only folder stops new files only; one already in it can still be opened
                // and emptied.
                if (kernel.readOnlyFolders.count(parent) != 0) return fail(ERROR_ACCESS_DENIED);
                found = files.emplace(name, emulator::FileEntry{}).first;
            } else if (creation == CREATE_ALWAYS) {
                // The bytes about to be dropped go back to the free space, so this must come
                // before the clear.
                if (kernel.diskSpace >= 0) kernel.diskSpace += static_cast<int64_t>(found->second.contents.size());
                found->second.contents.clear();
            }
        }
        if (found == files.end()) return fail(ERROR_FILE_NOT_FOUND);
        if (found->second.faults.failOpen) return fail(found->second.faults.openError);
        // GENERIC_WRITE alone decides this, and LiveFile refuses every handle without it for
        // writing, moving the position and setting the end.
        object->live = (access & GENERIC_WRITE) != 0;
        object->path = name;
        // From here a reading handle is independent of the path: changing or removing the file
        // does not alter what it reads.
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
    // Works for any kind of handle. The object's Close runs in here, so a file's lock is already
    // released when the call is logged.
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
    // The copy is refreshed so that the size counts what has been written since the open, through
    // this handle or another. A reportedSize of 0 or more then overrides the real size without
    // changing what ReadFile gives.
    if (object->live) {
        emulator::internal::Guard guard(emulator::internal::StateMutex());
        object->contents = emulator::TheKernel().files[object->path].contents;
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

// A file's entry is its identity while it exists; the standard handles are
// the console's, no file's.
bool GetFileInformationByHandle(Handle file, FileInformation* information) {
    auto object = emulator::internal::FindHandleAs<emulator::OpenFile>(file);
    Call call{"GetFileInformationByHandle", {}, {}, reinterpret_cast<uintptr_t>(file), 0, true, 0};
    uintptr_t entry = 0;
    uint64_t size = 0;
    if (object) {
        emulator::internal::Guard guard(emulator::internal::StateMutex());
        auto found = emulator::TheKernel().files.find(object->path);
        if (found != emulator::TheKernel().files.end()) {
            // The entry's address serves as the file index. Map entries stay where they are while
            // others come and go, so two handles on one path give equal indexes.
            entry = reinterpret_cast<uintptr_t>(&found->second);
            size = found->second.contents.size();
        }
    }
    // Reached by a handle that is no file and also by one whose file has been removed since it was
    // opened.
    if (entry == 0) {
        emulator::internal::FailCall(call, ERROR_INVALID_HANDLE);
        return false;
    }
    *information = FileInformation{};
    information->fileAttributes = FILE_ATTRIBUTE_NORMAL;
    information->volumeSerialNumber = 0x4D560001;
    // The size is split into two halves: 0x100000005 bytes give 1 here and 5 in the low part.
    information->fileSizeHigh = static_cast<uint32_t>(size >> 32);
    information->fileSizeLow = static_cast<uint32_t>(size);
    information->numberOfLinks = 1;
    information->fileIndexHigh = static_cast<uint32_t>(static_cast<uint64_t>(entry) >> 32);
    information->fileIndexLow = static_cast<uint32_t>(entry);
    Record(std::move(call));
    return true;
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
    // The invalid value doubles as the mark for nothing found. A missing parent folder gives the
    // same error as a missing file.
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
    // Cleared before any check, so a failed read reports no bytes.
    if (bytesRead != nullptr) *bytesRead = 0;
    if (!object || object->faults.failRead) {
        emulator::internal::FailCall(call, !object ? ERROR_INVALID_HANDLE : object->faults.readError);
        return false;
    }
    if (object->live) {
        emulator::internal::Guard guard(emulator::internal::StateMutex());
        object->contents = emulator::TheKernel().files[object->path].contents;
    }
    uint64_t offset = overlapped != nullptr ? (uint64_t{overlapped->offsetHigh} << 32) | overlapped->offset : 0;
    // Reading at or past the end succeeds with no bytes. In a 10-byte file, 4 bytes asked for at
    // offset 8 give 2; at offset 12 the offset becomes 10 and the count 0.
    if (offset > object->contents.size()) offset = object->contents.size();
    uint64_t available = object->contents.size() - offset;
    uint32_t count = static_cast<uint32_t>(available < bytesToRead ? available : bytesToRead);
    for (uint32_t i = 0; i < count; ++i) static_cast<uint8_t*>(buffer)[i] = object->contents[offset + i];
    if (bytesRead != nullptr) *bytesRead = count;
    // Logs the bytes delivered, while the record's value keeps the number asked for.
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
    // The failure test is asked only when the heap is the right one. This failure is logged
    // without FailCall, so the last error stays as it was.
    if (heap != emulator::ProcessHeap || (kernel.heapFails && kernel.heapFails(bytes))) {
        call.ok = false;
        Record(std::move(call));
        return nullptr;
    }
    // malloc may answer a request for 0 bytes with null, which the caller would take for a
    // failure, so at least one byte is asked for.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    kernel.heapBlocks.insert(block);
    Record(std::move(call));
    return block;
}

bool HeapFree(Handle heap, uint32_t flags, void* memory) {
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    auto& kernel = emulator::TheKernel();
    // The conditions run in order, so a wrong heap or flags leave the block in the set, still
    // held. Freeing a block twice finds no entry and fails without reaching free.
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
        // Cleared before the failure is reported: the next CreateThread succeeds. A failed call
        // does not count in threadsStarted.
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
    // The thread may begin while this call still holds the state lock; its first call that needs
    // the lock then waits. The closure holds the shared end and not the handle, so the handle may
    // be closed at any time.
    kernel.threads.emplace_back([start, parameter, end] {
        emulator::WaitAtThreadGate();
        start(parameter);
        // The flag is set under the mutex the waiter checks it with, so the wake-up cannot fall
        // between that check and its sleep.
        std::lock_guard<std::mutex> lock(end->mutex);
        end->done = true;
        end->ended.notify_all();
    });
    // Every thread gets the same id, so ids cannot tell threads apart.
    if (threadId != nullptr) *threadId = 1;
    return handle;
}

// Threads only. The wait is in real time: the thread runs on the virtual
// clock and ends as fast as the host lets it. The state lock is not held
// while waiting, so the thread can go on calling the seam.
uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds) {
    // This pointer keeps the object alive should another thread close the handle during the wait.
    auto thread = emulator::internal::FindHandleAs<emulator::ThreadObject>(handle);
    // Logged before the wait begins, so a hook can act at that moment. The record's ok tells only
    // whether the handle was a thread, not how the wait ended.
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
    // The condition is tested before any waiting, so 0 milliseconds is a poll: WAIT_OBJECT_0 if
    // the thread has ended, else WAIT_TIMEOUT.
    return thread->end->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), done) ? WAIT_OBJECT_0
                                                                                            : WAIT_TIMEOUT;
}

uint32_t SleepEx(uint32_t milliseconds, bool alertable) {
    emulator::TheKernel().sleeps++;
    if (emulator::realClock.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    } else {
        // Returns at once: a program that sleeps 500 ms sees its clock 500 ms later, with no real
        // time spent.
        emulator::AdvanceMilliseconds(milliseconds);
    }
    // An alertable sleep is logged as not ok, though it sleeps and returns like any other.
    Record(Call{"SleepEx", {}, {}, 0, milliseconds, !alertable, 0});
    return 0;
}

// Each seam lock maps to a real mutex, made on first use. The state lock is not
// held while waiting for it.
static std::mutex& MutexFor(Lock* lock) {
    static std::mutex tableMutex;
    static std::map<Lock*, std::unique_ptr<std::mutex>> table;
    // Guards the table only. The reference returned outlives it because each mutex is allocated on
    // its own and no entry is ever removed.
    std::lock_guard<std::mutex> guard(tableMutex);
    auto& slot = table[lock];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// The table's mutex is released before this blocks, so waiting for one Lock does not hold up the
// others. Neither call is logged.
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
    // Converts ticks to units of 100 ns: half a second of ticks gives 5,000,000. Multiplying first
    // keeps fractions of a second, but the product must fit 64 bits, which holds up to about 1.8
    // trillion ticks.
    uint64_t intervals = emulator::WallClockStart + since * 10000000u / emulator::CounterFrequency;
    time->lowDateTime = static_cast<uint32_t>(intervals);
    time->highDateTime = static_cast<uint32_t>(intervals >> 32);
}

}  // namespace platform

// --- Writing files (platform/file_writes.h) ---------------------------------------

namespace platform {

namespace {

// Gives null for an unknown handle, for another kind of object and for a file opened without write
// access; the callers report all three as ERROR_INVALID_HANDLE.
std::shared_ptr<emulator::OpenFile> LiveFile(Handle file) {
    auto object = emulator::internal::FindHandleAs<emulator::OpenFile>(file);
    return object && object->live ? object : nullptr;
}

}  // namespace

}  // namespace platform

namespace emulator::internal {

bool WriteRegularFile(platform::Handle file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten,
                      platform::Overlapped* overlapped) {
    using namespace platform;
    Call call{"WriteFile", {}, {}, reinterpret_cast<uintptr_t>(file), bytesToWrite, true, 0};
    if (bytesWritten != nullptr) *bytesWritten = 0;
    auto object = LiveFile(file);
    if (!object) return emulator::internal::FailCall(call, ERROR_INVALID_HANDLE);
    if (object->faults.failWrite) return emulator::internal::FailCall(call, object->faults.writeError);
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    emulator::Kernel& kernel = emulator::TheKernel();
    std::vector<uint8_t>& contents = kernel.files[object->path].contents;
    // An Overlapped names its own offset; without one the write goes to the handle's position.
    uint64_t offset = overlapped != nullptr ? (uint64_t{overlapped->offsetHigh} << 32) | overlapped->offset
                                            : static_cast<uint64_t>(object->position);
    uint64_t end = offset + bytesToWrite;
    uint64_t fits = bytesToWrite;
    if (end > contents.size() && kernel.diskSpace >= 0) {
        // Only bytes past the present end need free space, so overwriting works on a full disk.
        uint64_t growth = end - (offset > contents.size() ? offset : contents.size());
        // Cuts the write to what fits. With 10 bytes in the file, 5 free and 8 to write at offset
        // 8, the end is 16 and the growth 6, so 8 - (6 - 5) = 7 bytes are written.
        if (growth > static_cast<uint64_t>(kernel.diskSpace)) fits = bytesToWrite - (growth - kernel.diskSpace);
    }
    if (offset + fits > contents.size()) {
        if (kernel.diskSpace >= 0) kernel.diskSpace -= static_cast<int64_t>(offset + fits - contents.size());
        // New bytes start as zeros, so a write beginning past the end leaves zeros in the gap.
        contents.resize(offset + fits);
    }
    for (uint64_t i = 0; i < fits; ++i) contents[offset + i] = static_cast<const uint8_t*>(buffer)[i];
    if (bytesWritten != nullptr) *bytesWritten = static_cast<uint32_t>(fits);
    // Moves on by what was written, not by what was asked for.
    if (overlapped == nullptr) object->position = static_cast<int64_t>(offset + fits);
    call.bytes.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + fits);
    // A short write still fails: the bytes that fitted stay in the file, and both the caller's
    // count and the record show them.
    if (fits < bytesToWrite) return emulator::internal::FailCall(call, ERROR_DISK_FULL);
    Record(std::move(call));
    return true;
}

}  // namespace emulator::internal

namespace platform {

bool SetFilePointerEx(Handle file, int64_t distance, int64_t* newPosition, uint32_t moveMethod) {
    Call call{"SetFilePointerEx", {}, {}, reinterpret_cast<uintptr_t>(file), static_cast<uint64_t>(distance), true, 0};
    auto object = LiveFile(file);
    if (!object) return emulator::internal::FailCall(call, ERROR_INVALID_HANDLE);
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    int64_t size = static_cast<int64_t>(emulator::TheKernel().files[object->path].contents.size());
    // Any method other than FILE_BEGIN and FILE_END counts from the current position. With 10
    // bytes in the file, FILE_END and -4 give 6.
    int64_t from = moveMethod == FILE_BEGIN ? 0 : moveMethod == FILE_END ? size : object->position;
    // Going before the start is refused and leaves the position alone. Going past the end is
    // allowed and does not grow the file by itself.
    if (from + distance < 0) return emulator::internal::FailCall(call, ERROR_INVALID_PARAMETER);
    object->position = from + distance;
    if (newPosition != nullptr) *newPosition = object->position;
    Record(std::move(call));
    return true;
}

bool SetEndOfFile(Handle file) {
    Call call{"SetEndOfFile", {}, {}, reinterpret_cast<uintptr_t>(file), 0, true, 0};
    auto object = LiveFile(file);
    if (!object) return emulator::internal::FailCall(call, ERROR_INVALID_HANDLE);
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    emulator::Kernel& kernel = emulator::TheKernel();
    std::vector<uint8_t>& contents = kernel.files[object->path].contents;
    // Counted before the resize, while the old size is still known: cutting a 10-byte file at
    // position 4 gives 6 bytes back.
    if (kernel.diskSpace >= 0) kernel.diskSpace += static_cast<int64_t>(contents.size()) - object->position;
    contents.resize(static_cast<size_t>(object->position));
    call.value = static_cast<uint64_t>(object->position);
    Record(std::move(call));
    return true;
}

// A waiter without LOCKFILE_FAIL_IMMEDIATELY waits for the release. One that
// fails at once is given a moment first, real time: with sleeps on the
// virtual clock, a retrying program would otherwise use its tries up before
// the holder's thread had run at all.
bool LockFileEx(Handle file, uint32_t flags, uint32_t, uint32_t bytesLow, uint32_t bytesHigh, Overlapped*) {
    Call call{"LockFileEx", {}, {}, reinterpret_cast<uintptr_t>(file), flags, true, 0};
    auto object = emulator::internal::FindHandleAs<emulator::OpenFile>(file);
    if (!object) return emulator::internal::FailCall(call, ERROR_INVALID_HANDLE);
    if ((flags & LOCKFILE_EXCLUSIVE_LOCK) == 0 || bytesLow != 0xFFFFFFFFu || bytesHigh != 0xFFFFFFFFu) {
        return emulator::internal::FailCall(call, ERROR_INVALID_PARAMETER);  // the program locks whole files only
    }
    // A unique_lock, because the waits below must release it. The caller must not already hold the
    // state lock: it is recursive, a wait gives up one level only, and the holder could then never
    // release the file.
    std::unique_lock<std::recursive_mutex> lock(emulator::internal::StateMutex());
    emulator::Kernel& kernel = emulator::TheKernel();
    // Refused at once even for a waiting call, as the handle would be waiting for itself.
    if (object->locked) {
        lock.unlock();
        return emulator::internal::FailCall(call, ERROR_LOCK_VIOLATION);  // one handle, one lock
    }
    // The lock belongs to the path, so two handles on the same file shut each other out.
    auto freed = [&] { return kernel.lockedPaths.count(object->path) == 0; };
    if (!freed()) {
        // Counts once for each call that finds the file locked, whether it gets the lock later or
        // gives up.
        ++kernel.lockWaits;
        if ((flags & LOCKFILE_FAIL_IMMEDIATELY) == 0) {
            kernel.lockReleased.wait(lock, freed);
        } else if (!kernel.lockReleased.wait_for(lock, std::chrono::milliseconds(20), freed)) {
            lock.unlock();
            return emulator::internal::FailCall(call, ERROR_LOCK_VIOLATION);
        }
    }
    // Done under the same hold of the state lock as the last check, so of several waiters woken
    // together only one gets the file.
    kernel.lockedPaths.insert(object->path);
    object->locked = true;
    lock.unlock();
    Record(std::move(call));
    return true;
}

bool UnlockFileEx(Handle file, uint32_t, uint32_t, uint32_t, Overlapped*) {
    Call call{"UnlockFileEx", {}, {}, reinterpret_cast<uintptr_t>(file), 0, true, 0};
    auto object = emulator::internal::FindHandleAs<emulator::OpenFile>(file);
    if (!object || !object->locked)
        return emulator::internal::FailCall(call, !object ? uint32_t{ERROR_INVALID_HANDLE} : 158u);
    object->Close();  // the lock goes; the handle stays
    Record(std::move(call));
    return true;
}

bool MoveFileExW(const char16_t* existing, const char16_t* replacement, uint32_t flags) {
    Call call{"MoveFileExW", existing != nullptr ? existing : u"", {}, 0, flags, true, 0};
    std::u16string to = replacement != nullptr ? replacement : u"";
    // The target path goes into the log's bytes with each UTF-16 unit cut to its low byte, so only
    // characters up to 0xFF survive whole.
    call.bytes.assign(to.begin(), to.end());
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    emulator::Kernel& kernel = emulator::TheKernel();
    auto found = kernel.files.find(call.text);
    if (found == kernel.files.end()) return emulator::internal::FailCall(call, ERROR_FILE_NOT_FOUND);
    if (kernel.folders.count(to) != 0) return emulator::internal::FailCall(call, ERROR_ACCESS_DENIED);
    // Without MOVEFILE_REPLACE_EXISTING an existing target stops the move before anything has
    // changed.
    if (kernel.files.count(to) != 0 && (flags & MOVEFILE_REPLACE_EXISTING) == 0) {
        return emulator::internal::FailCall(call, ERROR_ALREADY_EXISTS);
    }
    if (kernel.readOnlyFolders.count(emulator::ParentOf(call.text)) != 0) {
        return emulator::internal::FailCall(call, ERROR_ACCESS_DENIED);
    }
    // Taken out before the erase, which invalidates the iterator. The entry carries its faults and
    // type along, and they replace those of an overwritten target.
    emulator::FileEntry moved = std::move(found->second);
    kernel.files.erase(found);
    kernel.files[to] = std::move(moved);
    Record(std::move(call));
    return true;
}

bool CreateDirectoryW(const char16_t* path, void*) {
    Call call{"CreateDirectoryW", path != nullptr ? path : u"", {}, 0, 0, true, 0};
    emulator::internal::Guard guard(emulator::internal::StateMutex());
    emulator::Kernel& kernel = emulator::TheKernel();
    const std::u16string& name = call.text;
    // A file of that name blocks the folder too, and a drive's root counts as already there.
    if (emulator::IsFolder(kernel, name) || kernel.files.count(name) != 0) {
        return emulator::internal::FailCall(call, ERROR_ALREADY_EXISTS);
    }
    std::u16string parent = emulator::ParentOf(name);
    // Makes one level only: "C:\a\b" fails with ERROR_PATH_NOT_FOUND until "C:\a" exists.
    if (!emulator::IsFolder(kernel, parent)) return emulator::internal::FailCall(call, ERROR_PATH_NOT_FOUND);
    if (kernel.readOnlyFolders.count(parent) != 0) return emulator::internal::FailCall(call, ERROR_ACCESS_DENIED);
    kernel.folders.insert(name);
    Record(std::move(call));
    return true;
}

}  // namespace platform
