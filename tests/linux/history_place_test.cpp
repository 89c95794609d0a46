// Where the update history may be written, as a careless user's folders and
// another user's links would have it elsewhere: a record goes only into a
// regular file of this user's, in folders that no one else can change, so
// that a program run as root (sudo keeping the user's HOME) never writes
// through a link the user left, nor makes anything in the user's home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/linux/run_program.h"

namespace {

std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

class HistoryPlace : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/mv-history-place-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* name : {"XDG_STATE_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value != nullptr ? value : "");
        }
        state = root + "/state";
        folder = state + "/morvane-updater";
        Make(state, 0700);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    void TearDown() override {
        for (auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
        linux_test::RunProgram({"/bin/rm", "-rf", root});
    }
    static void Make(const std::string& path, mode_t mode) {
        ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    // One record appended as an mvupdate card thread appends it: whether it was.
    static bool Append() { return linux_test::RunProgram({HISTORY_APPEND_PATH, "1", "place"}).exitCode == 0; }

    std::string root, state, folder;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(HistoryPlace, ALinkInTheHistorysPlaceIsNeverWrittenThrough) {
    const std::string target = root + "/passwd";
    std::ofstream(target) << "root:x:0:0:root:/root:/bin/bash\n";
    struct Case {
        const char* name;   // in the history's folder
        bool targetExists;  // a file to append to, or a name to make
    } cases[] = {{"history.jsonl", true}, {"history.lock", true}, {"history.jsonl", false}, {"history.lock", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.targetExists ? " to a file" : " to nothing"));
        linux_test::RunProgram({"/bin/rm", "-rf", folder, target});
        if (c.targetExists) std::ofstream(target) << "root:x:0:0:root:/root:/bin/bash\n";
        Make(folder, 0700);
        ASSERT_EQ(symlink(target.c_str(), (folder + "/" + c.name).c_str()), 0);
        EXPECT_FALSE(Append());
        if (c.targetExists) {
            EXPECT_EQ(Read(target), "root:x:0:0:root:/root:/bin/bash\n");
        } else {
            EXPECT_FALSE(Exists(target));
        }
    }
}

TEST_F(HistoryPlace, AFifoInTheHistorysPlaceIsRefusedAtOnce) {
    Make(folder, 0700);
    ASSERT_EQ(mkfifo((folder + "/history.jsonl").c_str(), 0600), 0);
    EXPECT_FALSE(Append());
    // And the history takes records again once it is a file.
    ASSERT_EQ(unlink((folder + "/history.jsonl").c_str()), 0);
    EXPECT_TRUE(Append());
}

TEST_F(HistoryPlace, AFolderOthersMayChangeHoldsNoHistory) {
    // Writable by all without the sticky bit: anyone could put a link there.
    ASSERT_EQ(chmod(state.c_str(), 0777), 0);
    EXPECT_FALSE(Append());
    EXPECT_FALSE(Exists(folder));
    // Sticky, as /tmp: no one may rename another's entries.
    ASSERT_EQ(chmod(state.c_str(), 01777), 0);
    EXPECT_TRUE(Append());
    EXPECT_TRUE(Exists(folder + "/history.jsonl"));
}

TEST_F(HistoryPlace, RootWithAnotherUsersHomeMakesNothingThere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
    // Writable by root's group as well, so that the test's root, which may
    // not override a folder's rights, could make folders there as sudo's can.
    const std::string home = root + "/home";
    Make(home, 0775);
    ASSERT_EQ(chown(home.c_str(), 12345, 0), 0);
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", home.c_str(), 1);
    EXPECT_FALSE(Append());
    EXPECT_FALSE(Exists(home + "/.local"));
    // Nor writes into a history that user already has.
    const std::string theirs = home + "/.local/state/morvane-updater";
    linux_test::RunProgram({"/bin/mkdir", "-p", theirs});
    linux_test::RunProgram({"/bin/chmod", "-R", "0775", home});
    linux_test::RunProgram({"/bin/chown", "-R", "12345:0", home});
    EXPECT_FALSE(Append());
    EXPECT_FALSE(Exists(theirs + "/history.jsonl"));
}

TEST_F(HistoryPlace, AFolderNamedInBytesThatAreNoUtf8IsNotMade) {
    const std::string odd = root +
                            "/n\xff"
                            "u";
    setenv("XDG_STATE_HOME", odd.c_str(), 1);
    EXPECT_FALSE(Append());
    EXPECT_FALSE(Exists(odd));
}

}  // namespace
