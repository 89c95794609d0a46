// The replacement's order on disk: the new bytes are flushed to the
// temporary file before the rename makes it the output, so that a power cut
// right after the rename cannot leave an output of the right name but with
// blocks never written. fsync and rename are wrapped at link time (see
// CMakeLists.txt) to record what ReplaceFile asks of the system, in order.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/mvpk/output_file.h"

namespace {

struct Event {
    std::string call;
    std::string path;     // the synced file's name; the rename's source
    std::string content;  // what the synced file held when it was synced
};
std::vector<Event> events;

std::string PathOf(int file) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", file);
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string();
}

std::string ContentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int __real_fsync(int file);
extern "C" int __real_rename(const char* from, const char* to);

extern "C" int __wrap_fsync(int file) {
    int result = __real_fsync(file);
    std::string path = PathOf(file);
    events.push_back({"fsync", path, ContentOf(path)});
    return result;
}

extern "C" int __wrap_rename(const char* from, const char* to) {
    events.push_back({"rename", from, to});
    return __real_rename(from, to);
}

TEST(MvpkReplace, FlushesTheWholeNewFileBeforeTheRenameMakesItTheOutput) {
    std::string folder = ::testing::TempDir() + "mvpk_replace_order";
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    std::string output = folder + "/out.mvpk";
    std::ofstream(output) << "the old image";
    std::vector<uint8_t> bytes(70000, 0x5A);
    bytes.back() = 0x01;

    events.clear();
    std::string error;
    ASSERT_TRUE(ReplaceFile(output, bytes, &error)) << error;

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].call, "fsync");
    EXPECT_EQ(events[0].content, std::string(bytes.begin(), bytes.end())) << "synced before it was whole";
    EXPECT_EQ(events[1].call, "rename");
    EXPECT_EQ(events[1].path, events[0].path) << "the file renamed is not the one synced";
    EXPECT_EQ(events[1].content, output);
    EXPECT_EQ(ContentOf(output), std::string(bytes.begin(), bytes.end()));
}
