#include "tools/mvpk/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The mode a new file gets from open(2): the old file's when it is replaced
// (mkstemp makes its file 0600), else 0666 less the umask.
mode_t ModeFor(const std::string& path) {
    struct stat old;
    if (stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool WriteAll(int file, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(file, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    // Hidden and named after the output, in its folder: rename(2) replaces
    // the output in one step only within one file system.
    size_t nameStart = path.rfind('/') + 1;  // 0 for a bare name
    std::string temporary = path.substr(0, nameStart) + "." + path.substr(nameStart) + ".XXXXXX";
    int file = mkstemp(&temporary[0]);
    if (file < 0) {
        *error = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    bool written = fchmod(file, ModeFor(path)) == 0 && WriteAll(file, bytes) && fsync(file) == 0;
    int writeErrno = errno;
    if (close(file) != 0 && written) {
        written = false;
        writeErrno = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
    if (written) writeErrno = errno;
    unlink(temporary.c_str());
    *error = path + ": cannot be written: " + std::strerror(writeErrno);
    return false;
}
