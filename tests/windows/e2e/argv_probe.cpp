// argv_probe FILE: splits the command line in FILE (UTF-8) with the system's
// own CommandLineToArgvW and writes each argument, as UTF-8, followed by a
// NUL byte. The mvupdate scenarios hold the commands mvupdate prints for a
// person to paste to what Windows (here Wine) makes of them.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int count, wchar_t** arguments) {
    if (count != 2) {
        std::fprintf(stderr, "usage: argv_probe FILE\n");
        return 2;
    }
    FILE* file = _wfopen(arguments[1], L"rb");
    if (file == nullptr) {
        std::fprintf(stderr, "argv_probe: cannot open the file\n");
        return 1;
    }
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    std::fclose(file);
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<wchar_t> line(static_cast<size_t>(units) + 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), line.data(), units);
    int split = 0;
    LPWSTR* words = CommandLineToArgvW(line.data(), &split);
    if (words == nullptr) {
        std::fprintf(stderr, "argv_probe: CommandLineToArgvW failed\n");
        return 1;
    }
    for (int i = 0; i < split; ++i) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
        std::vector<char> utf8(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, words[i], -1, utf8.data(), bytes, nullptr, nullptr);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);  // the text and its NUL
    }
    LocalFree(words);
    return 0;
}
