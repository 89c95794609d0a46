// The Linux kernel calls as the core uses them: files by UTF-16 path, the
// heap, threads and the lock, the monotonic counter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/kernel.h"
#include "usb/error_code.h"

namespace {

// Drives the platform calls against real files and threads. The file tests open paths through
// UTF-16 and read each failure back through GetLastError and ErrorFromWin32; the thread tests
// share state with their threads by pointer, so that state has to outlive every thread using it.
// Utf16 widens byte by byte, which is right for ASCII only, so a name beyond ASCII is spelled out
// as a UTF-16 literal instead.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class LinuxFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/mv-linux-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        file = folder + "/image.mvpk";
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fputs("0123456789", out);
        std::fclose(out);
    }
    void TearDown() override {
        // The file goes first, since rmdir removes only an empty folder.
        std::remove(file.c_str());
        rmdir(folder.c_str());
    }
    platform::Handle Open(const std::string& path) {
        return platform::CreateFileW(Utf16(path).c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ, nullptr,
                                     platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::string folder;
    std::string file;
};

TEST_F(LinuxFiles, ReadWholeOrFromAnOffset) {
    platform::Handle handle = Open(file);
    ASSERT_TRUE(platform::IsValidHandle(handle));
    int64_t size = 0;
    ASSERT_TRUE(platform::GetFileSizeEx(handle, &size));
    EXPECT_EQ(size, 10);
    char bytes[16] = {};
    uint32_t read = 0;
    ASSERT_TRUE(platform::ReadFile(handle, bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::string(bytes, read), "0123456789");
    platform::Overlapped fromFour{};
    // The read before this one took all ten bytes, so getting "456" shows that the offset decides
    // where reading starts, not the place the last read reached.
    fromFour.offset = 4;
    ASSERT_TRUE(platform::ReadFile(handle, bytes, 3, &read, &fromFour));
    EXPECT_EQ(std::string(bytes, read), "456");
    EXPECT_TRUE(platform::CloseHandle(handle));
}

TEST_F(LinuxFiles, FailuresReadAsOnWindows) {
    // The second path treats a regular file as a folder, which POSIX reports as ENOTDIR rather
    // than ENOENT; both must read as NotFound.
    const struct {
        std::string path;
        ErrorCode code;
    } cases[] = {
        {folder + "/missing.mvpk", ErrorCode::NotFound},
        {file + "/below-a-file", ErrorCode::NotFound},
        {folder, ErrorCode::AccessDenied},  // a folder is no file
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(platform::IsValidHandle(Open(c.path))) << c.path;
        // The error is the one left by the open just above, so no other platform call may come
        // between them.
        EXPECT_EQ(ErrorFromWin32(platform::GetLastError()), c.code) << c.path;
    }
    // A lone surrogate has no UTF-8 form, so it names no file.
    std::u16string lone = Utf16(folder) + u"/\xD800.mvpk";
    EXPECT_FALSE(platform::IsValidHandle(
        platform::CreateFileW(lone.c_str(), platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING, 0, nullptr)));
    EXPECT_EQ(ErrorFromWin32(platform::GetLastError()), ErrorCode::InvalidArgument);
}

// Names beyond ASCII reach the file system as UTF-8, a pair as one character.
TEST_F(LinuxFiles, OpensANameBeyondAscii) {
    std::string name = folder + "/\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xA6.mvpk";  // "été 📦.mvpk"
    ASSERT_EQ(std::rename(file.c_str(), name.c_str()), 0);
    // TearDown removes whatever file names, so it has to follow the rename or the folder would not
    // be empty.
    file = name;
    // The last character is two units here, D83D DCE6, and the four bytes F0 9F 93 A6 in the name
    // on disk.
    std::u16string path = Utf16(folder) + u"/\u00E9t\u00E9 \U0001F4E6.mvpk";
    platform::Handle handle =
        platform::CreateFileW(path.c_str(), platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(platform::IsValidHandle(handle));
    if (platform::IsValidHandle(handle)) platform::CloseHandle(handle);
}

// The lock guards total, a plain int; finished is atomic so that the test can poll it without the
// lock.
struct Counting {
    platform::Lock lock{};
    int total = 0;
    std::atomic<int> finished{0};
};

MV_DWORD MV_WINAPI CountUnderLock(void* parameter) {
    auto* counting = static_cast<Counting*>(parameter);
    for (int i = 0; i < 100000; ++i) {
        platform::AcquireSRWLockExclusive(&counting->lock);
        ++counting->total;
        platform::ReleaseSRWLockExclusive(&counting->lock);
    }
    // Counted last, after the final increment and release: once finished reaches 4, total is
    // complete and no thread touches the struct again.
    counting->finished.fetch_add(1);
    return 0;
}

TEST(LinuxKernel, ThreadsShareTheLockAndTheCounterRuns) {
    Counting counting;
    for (int i = 0; i < 4; ++i) {
        platform::Handle thread = platform::CreateThread(nullptr, 0, CountUnderLock, &counting, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(platform::CloseHandle(thread)) << "the thread runs on without its handle";
    }
    // With their handles closed the threads cannot be waited on, so the test polls finished, for
    // 1000 sleeps of 5 ms, about five seconds, at the least before giving up.
    for (int waits = 0; waits < 1000 && counting.finished.load() < 4; ++waits) platform::SleepEx(5, false);
    ASSERT_EQ(counting.finished.load(), 4);
    platform::AcquireSRWLockExclusive(&counting.lock);
    EXPECT_EQ(counting.total, 400000) << "no increment lost";
    platform::ReleaseSRWLockExclusive(&counting.lock);

    int64_t before = 0;
    int64_t after = 0;
    int64_t frequency = 0;
    ASSERT_TRUE(platform::QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(platform::QueryPerformanceCounter(&before));
    platform::SleepEx(20, false);
    ASSERT_TRUE(platform::QueryPerformanceCounter(&after));
    // A fiftieth of a second is 20 ms: at a frequency of 1,000,000,000 the counter must advance by
    // 20,000,000 or more.
    EXPECT_GE(after - before, frequency / 50) << "20 ms slept, on the counter";
}

// Keeps its thread alive until the test sets the flag, so the test decides when the thread may
// end.
MV_DWORD MV_WINAPI WaitForGo(void* parameter) {
    auto* go = static_cast<std::atomic<bool>*>(parameter);
    while (!go->load()) platform::SleepEx(1, false);
    return 0;
}

// A wait with a limit times out on a thread still running, then sees it end;
// a wait on a thread that has ended answers at once, again and again.
TEST(LinuxKernel, AWaitWithALimitSeesTheThreadEnd) {
    std::atomic<bool> go{false};
    platform::Handle thread = platform::CreateThread(nullptr, 0, WaitForGo, &go, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // A limit of 0 asks for the state without waiting.
    EXPECT_EQ(platform::WaitForSingleObject(thread, 0), platform::WAIT_TIMEOUT);
    EXPECT_EQ(platform::WaitForSingleObject(thread, 20), platform::WAIT_TIMEOUT);
    go.store(true);
    // The 10 seconds are only an upper bound; the wait returns as soon as the thread ends.
    EXPECT_EQ(platform::WaitForSingleObject(thread, 10000), platform::WAIT_OBJECT_0);
    EXPECT_EQ(platform::WaitForSingleObject(thread, 0), platform::WAIT_OBJECT_0);
    EXPECT_TRUE(platform::CloseHandle(thread));

    // A handle closed while its thread still runs, the thread ending after.
    static std::atomic<bool> later{false};  // outlives the test, as the thread may
    thread = platform::CreateThread(nullptr, 0, WaitForGo, &later, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Shows that the thread is still running just before its handle is closed.
    EXPECT_EQ(platform::WaitForSingleObject(thread, 1), platform::WAIT_TIMEOUT);
    EXPECT_TRUE(platform::CloseHandle(thread));
    later.store(true);
    // Gives the thread, which looks at the flag about every millisecond, time to end after its
    // handle is gone.
    platform::SleepEx(20, false);
}

}  // namespace
