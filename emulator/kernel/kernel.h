// The emulated kernel: the virtual clock, the process heap, regular files,
// threads and slim locks, with their faults. It models what the program asks
// of them: files opened by exact path and read synchronously (from the offset
// an OVERLAPPED gives, else from the start), one heap that counts its blocks,
// threads that start (or are held back), are waited for and joined, and
// sleeps that move the clock instead of waiting.
//
// Files opened with CREATE_ALWAYS are emptied (or made) and written at their
// end, one WriteFile after the other.
//
// Left out: writing into the middle of a file, asynchronous reads,
// the contents of folders and path rules (no case folding, no short names), heaps other
// than the process's, thread priorities and suspension, and real time (unless
// a benchmark asks for it). Device paths given to CreateFileW belong to the
// emulated USB devices (emulator/usb/devices.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace emulator {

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
// What GetFileType says of the file once opened: FILE_TYPE_DISK unless set
// (a pipe, a device); such a file opens at once, as on Windows.
void SetFileType(const std::u16string& path, uint32_t type);
// A folder: CreateFileW refuses it with ERROR_ACCESS_DENIED, as Windows does
// without backup semantics, and GetFileAttributesW reports it.
void AddFolder(const std::u16string& path);
struct FileFaults {
    bool failOpen = false;
    uint32_t openError = 0;
    bool failSize = false;
    uint32_t sizeError = 0;
    bool failRead = false;
    uint32_t readError = 0;
    int64_t reportedSize = -1;  // >= 0: GetFileSizeEx reports this instead of the real size
    bool failWrite = false;     // every WriteFile to it fails (a full disk, a pulled stick)
    uint32_t writeError = 0;
};
void SetFileFaults(const std::u16string& path, FileFaults faults);
// What the file holds now (what was written to it included); empty when
// there is no such file.
std::vector<uint8_t> FileContents(const std::u16string& path);
// The wall clock (GetSystemTimeAsFileTime) reads this FILETIME when the
// virtual clock starts, and moves with it.
constexpr uint64_t WallClockStart = 134116992000000000u;  // 2026-01-01T00:00:00Z

// --- Threads -------------------------------------------------------------------
void FailCreateThread(uint32_t error);  // the next CreateThread fails with this error
void HoldNewThreads();                  // threads started from now on wait before their first act...
void ReleaseThreads();                  // ...until this; JoinThreads releases them too
void JoinThreads();                     // waits for every thread CreateThread started
size_t ThreadsStarted();

}  // namespace emulator
