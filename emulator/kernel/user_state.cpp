// The user's surroundings as Windows gives them: %LOCALAPPDATA% (set by a
// test, unset otherwise), the program's folder made under it as the Win32
// platform makes it, and the calendar time.
#include <mutex>
#include <string>

#include "emulator/internal.h"
#include "emulator/kernel/kernel.h"
#include "platform/file_writes.h"
#include "platform/user_state.h"

namespace emulator {
namespace {

// The emulated user's profile, there from the start as on Windows, so that
// an update writes its history as it would there (into the emulator's own
// files, never the host's).
const char16_t* const ProfileFolders[] = {u"C:\\Users", u"C:\\Users\\emulated", u"C:\\Users\\emulated\\AppData",
                                          u"C:\\Users\\emulated\\AppData\\Local"};

struct Surroundings {
    std::mutex mutex;
    std::u16string localAppData = ProfileFolders[3];
    bool profileMade = false;
    CalendarTime time{2024, 5, 1, 12, 0, 0, 0};
};

Surroundings& TheSurroundings() {
    static Surroundings surroundings;
    return surroundings;
}

const int registered = [] {
    OnReset([] {
        Surroundings& s = TheSurroundings();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.localAppData = ProfileFolders[3];
        s.profileMade = false;
        s.time = CalendarTime{2024, 5, 1, 12, 0, 0, 0};
    });
    return 0;
}();

}  // namespace

void SetLocalAppData(const std::u16string& folder) {
    std::lock_guard<std::mutex> lock(TheSurroundings().mutex);
    TheSurroundings().localAppData = folder;
}

void SetCalendarTime(CalendarTime time) {
    std::lock_guard<std::mutex> lock(TheSurroundings().mutex);
    TheSurroundings().time = time;
}

}  // namespace emulator

namespace platform {

// The Win32 platform's rule (platform/win32/user_state.cpp) over the
// emulated folders.
uint32_t UserStateFolder(char16_t* path, uint32_t capacity) {
    std::u16string folder;
    {
        // The profile is made under the lock: a card thread that finds it
        // made must find its folders there, not race the thread making them.
        std::lock_guard<std::mutex> lock(emulator::TheSurroundings().mutex);
        folder = emulator::TheSurroundings().localAppData;
        if (!emulator::TheSurroundings().profileMade) {
            for (const char16_t* profile : emulator::ProfileFolders) emulator::AddFolder(profile);
        }
        emulator::TheSurroundings().profileMade = true;
    }
    emulator::Record(emulator::Call{"UserStateFolder", folder, {}, 0, 0, !folder.empty(), 0});
    // Only a drive's or a share's folder: a relative one is not used.
    auto separator = [](char16_t unit) { return unit == u'\\' || unit == u'/'; };
    bool drive = folder.size() >= 3 &&
                 ((folder[0] >= u'A' && folder[0] <= u'Z') || (folder[0] >= u'a' && folder[0] <= u'z')) &&
                 folder[1] == u':' && separator(folder[2]);
    bool share = folder.size() >= 3 && separator(folder[0]) && separator(folder[1]);
    if (!drive && !share) {
        emulator::internal::SetLastError(203);  // ERROR_ENVVAR_NOT_FOUND
        return 0;
    }
    for (const char16_t* part : {u"\\Korbinet", u"\\FwUpdater"}) {
        folder += part;
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return 0;
        if (GetFileAttributesW(folder.c_str()) != FILE_ATTRIBUTE_DIRECTORY) {
            emulator::internal::SetLastError(ERROR_PATH_NOT_FOUND);  // a file of the folder's name
            return 0;
        }
    }
    folder += u"\\";
    if (folder.size() + 1 > capacity) {
        emulator::internal::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < folder.size(); ++i) path[i] = folder[i];
    path[folder.size()] = 0;
    return static_cast<uint32_t>(folder.size());
}

void GetSystemTime(SystemTime* time) {
    emulator::CalendarTime now;
    {
        std::lock_guard<std::mutex> lock(emulator::TheSurroundings().mutex);
        now = emulator::TheSurroundings().time;
    }
    *time = SystemTime{now.year, now.month, 0, now.day, now.hour, now.minute, now.second, now.milliseconds};
    emulator::Record(emulator::Call{"GetSystemTime", {}, {}, 0, 0, true, 0});
}

}  // namespace platform
