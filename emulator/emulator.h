// The emulated platform: an in-memory implementation of the seam (platform/)
// for native builds, with a virtual clock, a call log, a handle count and
// fault injection. Tests drive it through this interface; the card model is
// in emulator/cards.h.
//
// All state is process-wide and guarded by one lock, so the update worker's
// thread and the test's thread may both call the seam. Reset() between tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace emulator {

// Puts every part of the emulator back to its initial state (joins threads
// first). Parts register what they need cleared with OnReset.
void Reset();
void OnReset(std::function<void()> hook);

// --- Call log -------------------------------------------------------------
// One record per seam call, in order. `text` carries a path or window text,
// `bytes` a setup packet followed by its data stage, or other payload.
struct Call {
    std::string function;
    std::u16string text;
    std::vector<uint8_t> bytes;
    uintptr_t handle = 0;
    uint64_t value = 0;  // a size, a flag, a message number: what the call's main number is
    bool ok = true;
    uint32_t error = 0;  // the last error the call left when it failed
};
void Record(Call call);
std::vector<Call> CallLog();
std::vector<std::string> CallNames();  // just the function names, in order
void ClearCallLog();
// Runs after each call has been recorded, on the calling thread, so that a
// test can act at an exact point of a sequence (unplug a card right after its
// third block request, say). Calls the hook itself makes do not run it again.
// Reset removes it.
void AfterEachCall(std::function<void(const Call&)> hook);

// --- Handles --------------------------------------------------------------
// Every handle the emulated platform hands out, until it is closed or freed.
size_t HandlesHeld();

// --- Virtual clock ----------------------------------------------------------
// The performance counter runs at CounterFrequency ticks per second and moves
// only when someone sleeps or a test advances it.
constexpr int64_t CounterFrequency = 10'000'000;
int64_t NowTicks();
double NowSeconds();
void AdvanceMilliseconds(uint64_t milliseconds);
void SetCounterFrequency(int64_t frequency);  // 0 models a counter that cannot be read
uint64_t SleepCount();
// For benchmarks: the clock follows the host's from now on and SleepEx
// really sleeps, until Reset.
void RunOnRealTime(bool real);

// --- Process heap -----------------------------------------------------------
size_t HeapBlocksHeld();
// Decides, for each HeapAlloc in turn (its byte count given), whether it fails.
void SetHeapAllocFailure(std::function<bool(size_t bytes)> fails);

// --- Files ----------------------------------------------------------------------
// Regular files by full path (UTF-16, exact match).
void AddFile(const std::u16string& path, std::vector<uint8_t> contents);
void RemoveFile(const std::u16string& path);
struct FileFaults {
    bool failOpen = false;
    uint32_t openError = 0;
    bool failSize = false;
    uint32_t sizeError = 0;
    bool failRead = false;
    uint32_t readError = 0;
    int64_t reportedSize = -1;  // >= 0: GetFileSizeEx reports this instead of the real size
};
void SetFileFaults(const std::u16string& path, FileFaults faults);

// --- Threads -------------------------------------------------------------------
void FailCreateThread(uint32_t error);  // the next CreateThread fails with this error
void HoldNewThreads();                  // threads started from now on wait before their first act...
void ReleaseThreads();                  // ...until this; JoinThreads releases them too
void JoinThreads();                     // waits for every thread CreateThread started
size_t ThreadsStarted();

}  // namespace emulator
