// The update history written by several processes at once through flock,
// and by one killed while it writes: every record whole, none lost, and the
// history still taking records after the kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/run_program.h"
#include "tests/support/json_document.h"

// Runs HISTORY_APPEND_PATH as child processes and judges the history only by the lines they leave
// in the file. Start spawns a writer and Wait reaps it, so a test waits for its children before
// Lines reads what they wrote. Tests and children share one folder through XDG_STATE_HOME, which
// the children inherit with environ; it must be set, as a null from getenv cannot make a
// std::string. SetUp removes that folder, so counts hold for one test alone.
extern char** environ;

namespace {

std::string HistoryFile() { return std::string(std::getenv("XDG_STATE_HOME")) + "/morvane-updater/history.jsonl"; }

std::vector<std::string> Lines() {
    std::ifstream file(HistoryFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

pid_t Start(const std::string& count, const std::string& tag) {
    std::vector<std::string> arguments = {HISTORY_APPEND_PATH, count, tag};
    std::vector<char*> argv;
    // argv borrows the strings' own storage, so arguments must stay unchanged until the spawn call
    // returns.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return child;
}

int Wait(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    // A death by signal is told apart from an exit as shells do it: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class HistoryProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        linux_test::RunProgram({"/bin/rm", "-rf", std::string(std::getenv("XDG_STATE_HOME")) + "/morvane-updater"});
    }
};

TEST_F(HistoryProcesses, EightWritersAtOnceLoseNoRecordAndCutNone) {
    constexpr int Writers = 8;
    constexpr int Each = 200;
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) children.push_back(Start(std::to_string(Each), "w" + std::to_string(w)));
    for (pid_t child : children) EXPECT_EQ(Wait(child), 0);
    std::map<std::string, std::set<int>> seen;
    std::vector<std::string> lines = Lines();
    // 8 writers of 200 records make 1600 lines.
    EXPECT_EQ(lines.size(), static_cast<size_t>(Writers * Each));
    for (const std::string& line : lines) {
        auto record = json_test::ParseJson(line);
        ASSERT_TRUE(record) << line;
        // A set per writer keeps distinct numbers only, so a record written twice could not stand
        // in for a lost one.
        seen[(*record)["writer"].text].insert(static_cast<int>((*record)["n"].number));
    }
    for (int w = 0; w < Writers; ++w) EXPECT_EQ(seen["w" + std::to_string(w)].size(), static_cast<size_t>(Each));
    // The folders made are this user's alone.
    std::string folder = std::string(std::getenv("XDG_STATE_HOME")) + "/morvane-updater";
    EXPECT_EQ(linux_test::RunProgram({"/usr/bin/stat", "-c", "%a", folder}).output, "700\n");
}

TEST_F(HistoryProcesses, AWriterKilledAsItWritesLeavesAHistoryThatStillTakesRecords) {
    for (int round = 0; round < 5; ++round) {
        pid_t child = Start("100000", "killed");
        // The kill lands 20 ms after the start in the first round and 48 ms in the last, to catch
        // the writer at different points.
        usleep(20000 + round * 7000);
        kill(child, SIGKILL);
        EXPECT_EQ(Wait(child), 128 + SIGKILL);
    }
    ASSERT_EQ(Wait(Start("1", "after")), 0);
    std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    size_t broken = 0;
    for (const std::string& line : lines) broken += json_test::ParseJson(line) ? 0 : 1;
    // A kill can only cut the record being written, and each next one
    // begins a line of its own.
    EXPECT_LE(broken, 5u);
    auto last = json_test::ParseJson(lines.back());
    ASSERT_TRUE(last) << lines.back();
    EXPECT_EQ((*last)["writer"].text, "after");
}

}  // namespace
