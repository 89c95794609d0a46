// A private folder for the mvpk fuzz targets, so that whatever file names the
// input makes up, mvpk reads and writes only there: its files are set up
// afresh for each run, and mvpk runs with the folder as its working folder.
//
// The folder is the same for every run, so what can be kept is kept: the
// folder and the working folder to return to stay open, the listing reuses
// one directory stream, mvpk's output goes straight into the caller's
// strings, and a file is rewritten in place rather than removed and made
// again. (Plain
// POSIX calls throughout: std::filesystem's took a quarter of each run.) None
// of it is what the targets test, so none of it is traced for the search.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tools/mvpk/cli.h"

namespace fuzz {

// An output stream's end that appends to a string the caller keeps: what mvpk
// writes is not copied out of a stream afterwards, and a string kept from run
// to run needs no new storage once it has grown to a report's size.
class StringSink : public std::streambuf {
  public:
    void Into(std::string* text) {
        text_ = text;
        text_->clear();
    }

  protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text_->push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        text_->append(bytes, static_cast<size_t>(count));
        return count;
    }

  private:
    std::string* text_ = nullptr;
};

// A file's name and contents, as the bytes the caller holds.
struct FolderFile {
    const char* name;
    const std::vector<uint8_t>& bytes;
};

class MvpkFolder {
  public:
    FUZZ_UNTRACED MvpkFolder() {
        // In memory where there is such a file system: the targets write on every run.
        std::string base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/mvpk-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr);
        path_ = pattern;
        folder_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
        home_ = open(".", O_RDONLY | O_DIRECTORY);
        listing_ = opendir(path_.c_str());
        FUZZ_CHECK(folder_ >= 0 && home_ >= 0 && listing_ != nullptr);
    }
    ~MvpkFolder() {
        closedir(listing_);
        close(folder_);
        close(home_);
        std::filesystem::remove_all(path_);
    }
    MvpkFolder(const MvpkFolder&) = delete;
    MvpkFolder& operator=(const MvpkFolder&) = delete;

    // Leaves exactly these files in the folder, each holding its bytes.
    FUZZ_UNTRACED void Reset(std::initializer_list<FolderFile> files) {
        for (const std::string& name : Names()) {
            bool kept = false;
            for (const FolderFile& file : files) kept = kept || name == file.name;
            if (!kept) FUZZ_CHECK(unlinkat(folder_, name.c_str(), 0) == 0);
        }
        for (const FolderFile& file : files) Write(file.name, file.bytes);
    }

    // Over what the file held (its pages stay allocated), then cut to size.
    FUZZ_UNTRACED void Write(const char* name, const std::vector<uint8_t>& bytes) const {
        int file = openat(folder_, name, O_WRONLY | O_CREAT, 0644);
        FUZZ_CHECK(file >= 0);
        FUZZ_CHECK(write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        FUZZ_CHECK(ftruncate(file, static_cast<off_t>(bytes.size())) == 0);
        close(file);
    }

    // The names of the files in the folder, in the order the folder gives.
    FUZZ_UNTRACED const std::vector<std::string>& Names() {
        rewinddir(listing_);
        size_t count = 0;
        while (dirent* entry = readdir(listing_)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (count == names_.size()) names_.emplace_back();
            names_[count++] = name;
        }
        names_.resize(count);
        return names_;
    }

    // The bytes of one file, or false when there is no such file.
    FUZZ_UNTRACED bool Read(const std::string& name, std::vector<uint8_t>* bytes) const {
        int file = openat(folder_, name.c_str(), O_RDONLY);
        if (file < 0) return false;
        struct stat status;
        FUZZ_CHECK(fstat(file, &status) == 0);
        bytes->resize(static_cast<size_t>(status.st_size));
        size_t done = 0;
        for (ssize_t got; done < bytes->size() && (got = read(file, bytes->data() + done, bytes->size() - done)) > 0;)
            done += static_cast<size_t>(got);
        close(file);
        FUZZ_CHECK(done == bytes->size());
        return true;
    }

    // Every file in the folder with its bytes.
    FUZZ_UNTRACED std::map<std::string, std::vector<uint8_t>> Files() {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const std::string& name : Names()) Read(name, &files[name]);
        return files;
    }

    // Runs mvpk in the folder, its standard output and error written into
    // *out and *err. The working folder is set back at once, so libFuzzer's
    // own files (given by paths that may be relative) go where they should.
    FUZZ_UNTRACED int Run(const std::vector<std::string>& arguments, std::string* out, std::string* err) {
        outSink_.Into(out);
        errSink_.Into(err);
        out_.clear();
        err_.clear();
        FUZZ_CHECK(fchdir(folder_) == 0);
        int code = static_cast<int>(RunMvpk(arguments, out_, err_));  // the exit status
        FUZZ_CHECK(fchdir(home_) == 0);
        return code;
    }

  private:
    std::string path_;
    int folder_ = -1;
    int home_ = -1;
    DIR* listing_ = nullptr;
    std::vector<std::string> names_;
    StringSink outSink_, errSink_;
    std::ostream out_{&outSink_}, err_{&errSink_};
};

}  // namespace fuzz
