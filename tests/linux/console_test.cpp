// The console calls on Linux: the command line the program is given, split
// back into its arguments as Windows splits one.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

std::vector<std::u16string> Split(const char16_t* line) {
    int32_t count = 0;
    char16_t** arguments = platform::CommandLineToArgvW(line, &count);
    std::vector<std::u16string> split;
    for (int32_t i = 0; arguments != nullptr && i < count; ++i) split.emplace_back(arguments[i]);
    platform::LocalFree(arguments);
    return split;
}

TEST(LinuxConsole, SplitsACommandLineAsWindowsDoes) {
    const struct {
        const char16_t* line;
        std::vector<std::u16string> arguments;
    } cases[] = {
        {u"mvupdate list", {u"mvupdate", u"list"}},
        {u"mvupdate  update\t--all ", {u"mvupdate", u"update", u"--all"}},
        {u"\"my tools/mvupdate\" x", {u"my tools/mvupdate", u"x"}},
        {u"p \"a b\" c", {u"p", u"a b", u"c"}},
        {u"p a\\\"b", {u"p", u"a\"b"}},
        {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
        {u"p a\\\\b", {u"p", u"a\\\\b"}},
        {u"p \"\"", {u"p", u""}},
        {u"p \"x\"\"y\"", {u"p", u"x\"y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.line), c.arguments) << std::string(c.line, c.line + 8);
}

// Whatever the arguments the program was started with, the seam's command
// line splits back into exactly them.
TEST(LinuxConsole, TheCommandLineGivesBackTheProgramsArguments) {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> expected;
    for (size_t start = 0; start < raw.size();) {
        size_t end = raw.find('\0', start);
        expected.emplace_back(raw.begin() + start, raw.begin() + end);  // ASCII here
        start = end + 1;
    }
    EXPECT_EQ(Split(platform::GetCommandLineW()), expected);
}

}  // namespace
