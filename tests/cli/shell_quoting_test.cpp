// Values quoted for a pasted command, given back by the shells' own parsing:
// bash for the POSIX form, CommandLineToArgvW for the Windows form (here the
// emulator's, which follows Windows' rules; the shipped exe is checked
// against Wine's own in tests/windows/e2e/cli/hostile_file_name.sh).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/shell_quoting.h"
#include "platform/command_line.h"
#include "text/unicode.h"

extern char** environ;

namespace {

std::string Utf8(const std::u16string& text) {
    std::vector<uint8_t> storage(text.size() * 3 + 1);
    ByteBuffer out{storage.data(), 0, static_cast<uint32_t>(storage.size())};
    Utf16ToUtf8(out, TextSlice{text.data(), static_cast<uint32_t>(text.size())});
    return std::string(reinterpret_cast<char*>(out.bytes), out.length);
}

std::u16string Utf16(const std::string& text) {
    std::vector<char16_t> storage(text.size() + 1);
    TextBuffer out{storage.data(), 0, static_cast<uint32_t>(storage.size())};
    Utf8ToUtf16(out, ByteSlice{reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())});
    return std::u16string(out.units, out.length);
}

template <typename Quote>
std::string Quoted(Quote quote, const std::u16string& value) {
    std::vector<uint8_t> storage(value.size() * 8 + 16);
    ByteBuffer line{storage.data(), 0, static_cast<uint32_t>(storage.size())};
    quote(line, value.c_str());
    return std::string(reinterpret_cast<char*>(line.bytes), line.length);
}

// Names a person or an attacker might give a file, each a trap for some shell.
std::vector<std::u16string> HostileValues() {
    std::u16string longPath = u"/tmp";
    while (longPath.size() < 4000) longPath += u"/dir $(x) 'q' \"d\" `b` %P% !V! \\";
    return {
        u"fw$(touch PWNED).mvpk",
        u"fw`touch PWNED`.mvpk",
        u"fw$HOME${IFS}.mvpk",
        u"it's",
        u"''",
        u"'",
        u"say \"hi\"",
        u"\"",
        u"back\\slash",
        u"trailing\\",
        u"trailing\\\\",
        u"C:\\dir with space\\",
        u"\\\"",
        u"a\\\\\"b",
        u"%PATH%",
        u"!VAR!",
        u"^&|<>;()",
        u"two  spaces and\ta tab",
        u"line\nbreak",
        u"unit\x1f separator",
        // Shown other than they are: an escape sequence that clears the line,
        // a C1 control, a right-to-left override, a zero-width space.
        u"\x1b[2K\rfake.mvpk",
        u"c1\u009b31m.mvpk",
        u"\u202Egnp.mvpk",
        u"zero\u200bwidth",
        u"",
        u"\u00dcberschrift \u20ac \U0001F600",
        u"\u201Cquoted\u201D",
        longPath,
    };
}

// Runs `command` with bash in a folder of its own; gives what it wrote.
std::string RunBash(const std::string& command, const std::string& folder) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = "cd '" + folder + "' && " + command;
    const char* argv[] = {"/bin/bash", "-c", script.c_str(), nullptr};
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, "/bin/bash", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return text;
}

TEST(ShellQuoting, BashGivesBackEveryPosixQuotedValueAndRunsNothingElse) {
    std::string folder = std::filesystem::temp_directory_path() / ("mv-quoting-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::u16string> values = HostileValues();
    std::string command = "printf '%s\\0'";
    std::string expected;
    for (const std::u16string& value : values) {
        command += " " + Quoted(AppendPosixQuoted, value);
        expected += Utf8(value) + '\0';
    }
    EXPECT_EQ(RunBash(command, folder), expected);
    EXPECT_FALSE(std::filesystem::exists(folder + "/PWNED"));
    std::filesystem::remove_all(folder);
}

// What the terminal shows of the command is what a person copies: no value is
// written with a character that shows as something else, or as nothing.
TEST(ShellQuoting, APosixQuotedValueShowsEveryCharacterAsItIs) {
    for (const std::u16string& value : HostileValues()) {
        std::u16string quoted = Utf16(Quoted(AppendPosixQuoted, value));
        for (char16_t unit : quoted) {
            bool hidden = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x200B && unit <= 0x200F) ||
                          (unit >= 0x202A && unit <= 0x202E);
            EXPECT_FALSE(hidden) << Utf8(value);
        }
    }
}

// A name's byte that was no UTF-8 (kept as U+DC00 and the byte) is given back
// by bash as that very byte.
TEST(ShellQuoting, BashGivesBackTheBytesOfANameThatIsNoUtf8) {
    std::u16string value = u"fw";
    value += static_cast<char16_t>(0xDCFF);
    value += u"'.mvpk";
    std::string quoted = Quoted(AppendPosixQuoted, value);
    EXPECT_EQ(quoted, "$'fw\\xff\\'.mvpk'");
    EXPECT_EQ(RunBash("printf '%s' " + quoted, "/tmp"), "fw\xff'.mvpk");
}

TEST(ShellQuoting, CommandLineToArgvWGivesBackEveryWindowsQuotedValue) {
    for (const std::u16string& value : HostileValues()) {
        std::u16string line = u"mvupdate --file " + Utf16(Quoted(AppendWindowsQuoted, value)) + u" --force";
        int32_t count = 0;
        char16_t** arguments = platform::CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(arguments, nullptr);
        EXPECT_EQ(count, 4) << Utf8(line);
        if (count == 4) {
            EXPECT_EQ(std::u16string(arguments[2]), value) << Utf8(line);
            EXPECT_EQ(std::u16string(arguments[3]), u"--force") << Utf8(line);
        }
        platform::LocalFree(arguments);
    }
}

// What cmd or PowerShell would change inside double quotes is never pasted.
TEST(ShellQuoting, OnlyValuesBothWindowsShellsKeepArePasted) {
    const struct {
        std::u16string value;
        bool kept;
    } cases[] = {
        {u"\\\\?\\usb#vid_0483&pid_a2a1#card1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true},
        {u"C:\\Firmware images\\a7 (1.2.1) ^&|<>;,'=+[]{}#@~.mvpk", true},
        {u"1:417:0011223344556677889900AA", true},
        {u"\u00dcberschrift \U0001F600.mvpk", true},
        {u"back\\slash", true},
        {u"C:\\fw%PATH%.mvpk", false},
        {u"C:\\fw!VAR!.mvpk", false},
        {u"C:\\fw$(calc).mvpk", false},
        {u"C:\\fw`n.mvpk", false},
        {u"say \"hi\"", false},
        {u"\u201Cquoted\u201D", false},
        {u"\u201Equoted", false},
        {u"trailing\\", false},
        {u"line\nbreak", false},
        {u"unit\x1f", false},
        {u"", false},
        {std::u16string(u"lone \xD800 half"), false},
        {std::u16string(u"lone \xDC00 half"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowsShellsKeep(c.value.c_str()), c.kept) << Utf8(c.value);
}

}  // namespace
