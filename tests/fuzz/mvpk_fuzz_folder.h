// A private folder for the mvpk fuzz targets, so that whatever file names the
// input makes up, mvpk reads and writes only there: its files are set up
// afresh for each run, and mvpk runs with the folder as its working folder.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tools/mvpk/cli.h"

namespace fuzz {

class MvpkFolder {
  public:
    MvpkFolder() {
        // In memory where there is such a file system: the targets write on every run.
        std::string base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/mvpk-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr);
        path_ = pattern;
    }
    ~MvpkFolder() { std::filesystem::remove_all(path_); }

    // Empties the folder and writes these files into it. (Plain POSIX calls
    // here and below: std::filesystem's took a quarter of each run.)
    void Reset(const std::map<std::string, std::vector<uint8_t>>& files) {
        for (const std::string& name : Names()) unlink((path_ + "/" + name).c_str());
        for (const auto& [name, bytes] : files) Write(name, bytes);
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        int file = open((path_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        FUZZ_CHECK(file >= 0);
        FUZZ_CHECK(write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        close(file);
    }

    // Every file in the folder with its bytes.
    std::map<std::string, std::vector<uint8_t>> Files() const {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const std::string& name : Names()) {
            std::vector<uint8_t>& bytes = files[name];
            int file = open((path_ + "/" + name).c_str(), O_RDONLY);
            if (file < 0) continue;
            uint8_t chunk[4096];
            for (ssize_t got; (got = read(file, chunk, sizeof chunk)) > 0;)
                bytes.insert(bytes.end(), chunk, chunk + got);
            close(file);
        }
        return files;
    }

    // Runs mvpk in the folder. The working folder is set back at once, so
    // libFuzzer's own files (given by absolute paths here) go where they should.
    int Run(const std::vector<std::string>& arguments, std::string* out, std::string* err) const {
        int previous = open(".", O_RDONLY | O_DIRECTORY);
        FUZZ_CHECK(previous >= 0 && chdir(path_.c_str()) == 0);
        std::ostringstream outStream, errStream;
        int code = static_cast<int>(RunMvpk(arguments, outStream, errStream));  // the exit status
        FUZZ_CHECK(fchdir(previous) == 0);
        close(previous);
        *out = outStream.str();
        *err = errStream.str();
        return code;
    }

  private:
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        DIR* folder = opendir(path_.c_str());
        FUZZ_CHECK(folder != nullptr);
        while (dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(folder);
        return names;
    }

    std::string path_;
};

}  // namespace fuzz
