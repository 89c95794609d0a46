// The emulated kernel: the virtual clock, the process heap, regular files,
// threads and slim locks, with their faults. It models what the program asks
// of them: files opened by exact path and read synchronously (from the offset
// an OVERLAPPED gives, else from the start), one heap that counts its blocks,
// threads that start (or are held back), are waited for and joined, and
// sleeps that move the clock instead of waiting.
//
// Files opened for writing (the update history, a trace) are live: reads
// and writes go to the one file, which OPEN_ALWAYS makes (and CREATE_ALWAYS
// makes or empties) in a folder that exists; whole-file locks held by one
// handle, released at its close; renames that move a file's contents to
// another path (handles keep to their path); folders made one level at a
// time; a disk that fills.
//
// Left out: asynchronous reads and writes,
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
    bool failWrite = false;     // WriteFile fails with writeError, writing nothing
    uint32_t writeError = 0;
};
void SetFileFaults(const std::u16string& path, FileFaults faults);
// A file's bytes as they are now, and whether it (or a folder) is there.
std::vector<uint8_t> FileContents(const std::u16string& path);
bool FileExists(const std::u16string& path);
bool FolderExists(const std::u16string& path);
// No file may be made in the folder, nor a folder in it (ERROR_ACCESS_DENIED).
void SetFolderReadOnly(const std::u16string& path);
// The bytes the disk has left for files to grow by (-1: no end). A write that
// needs more writes what fits and fails with ERROR_DISK_FULL.
void SetDiskSpace(int64_t bytes);
// How many times a LockFileEx found the lock held by another handle.
uint64_t LockWaits();

// --- The user's surroundings ---------------------------------------------------
// %LOCALAPPDATA% as the program sees it: C:\Users\emulated\AppData\Local,
// there (with its parents) from the start; empty is unset. The update
// history goes into the emulator's files under it, never the host's.
void SetLocalAppData(const std::u16string& folder);
constexpr const char16_t* EmulatedHistoryFile =
    u"C:\\Users\\emulated\\AppData\\Local\\Korbinet\\FwUpdater\\history.jsonl";
// The calendar time GetSystemTime gives (UTC); 2024-05-01 12:00:00.000 unless set.
struct CalendarTime {
    uint16_t year, month, day, hour, minute, second, milliseconds;
};
void SetCalendarTime(CalendarTime time);
// The cryptography provider cannot be had, as when bcrypt.dll is missing.
void FailHashing(bool fails);

// --- Threads -------------------------------------------------------------------
void FailCreateThread(uint32_t error);  // the next CreateThread fails with this error
void HoldNewThreads();                  // threads started from now on wait before their first act...
void ReleaseThreads();                  // ...until this; JoinThreads releases them too
void JoinThreads();                     // waits for every thread CreateThread started
size_t ThreadsStarted();

}  // namespace emulator
