// The history's lock over flock, which is Linux's (and the BSDs'), not
// POSIX's: its lock belongs to the open file, so the card threads of one
// mvupdate, each with its own open, exclude each other as other processes
// do. POSIX's record locks belong to the process, which would let them all
// in at once, and let go whenever any thread closed the file.
#include "platform/file_writes.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/linux/errors.h"
#include "platform/linux/standard_stream.h"

namespace platform {

bool LockFileEx(Handle file, uint32_t flags, uint32_t, uint32_t bytesLow, uint32_t bytesHigh, Overlapped*) {
    int descriptor = platform_linux::DescriptorOf(file);
    if (descriptor < 0) return false;
    // Whole files, exclusively: all the program asks.
    if ((flags & LOCKFILE_EXCLUSIVE_LOCK) == 0 || bytesLow != 0xFFFFFFFFu || bytesHigh != 0xFFFFFFFFu) {
        return platform_linux::Fail(ERROR_INVALID_PARAMETER);
    }
    int operation = LOCK_EX | ((flags & LOCKFILE_FAIL_IMMEDIATELY) != 0 ? LOCK_NB : 0);
    int result = 0;
    do {
        result = ::flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return true;
    return platform_linux::Fail(errno == EWOULDBLOCK ? uint32_t{ERROR_LOCK_VIOLATION}
                                                     : platform_linux::Win32FromErrno(errno));
}

bool UnlockFileEx(Handle file, uint32_t, uint32_t, uint32_t, Overlapped*) {
    int descriptor = platform_linux::DescriptorOf(file);
    if (descriptor < 0) return false;
    if (::flock(descriptor, LOCK_UN) != 0) return platform_linux::Fail(platform_linux::Win32FromErrno(errno));
    return true;
}

}  // namespace platform
