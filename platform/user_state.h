// Where the program keeps what it writes for the person who runs it (the
// update history), and the calendar time it writes there.
#pragma once

#include <cstdint>

namespace platform {

// The program's folder for this user's state, with its trailing separator,
// made (with its missing parents) when it is not there:
//   Windows  %LOCALAPPDATA%\Korbinet\FwUpdater\ (the registry key's names),
//            where a value that names no drive's or share's folder is unset
//   POSIX    $XDG_STATE_HOME/morvane-updater/, where a value that is unset,
//            empty or not absolute is ignored for ~/.local/state; the
//            folders made are for this user alone (0700), and none is made
//            or used where a folder on the way could be changed by anyone
//            but this user and root (ERROR_ACCESS_DENIED)
// Gives its length, written with a 0 behind it into `path`; or 0 when the
// place is unknown (no such variable), does not fit, or cannot be made, with
// the error left for GetLastError.
uint32_t UserStateFolder(char16_t* path, uint32_t capacity);

// Same layout as SYSTEMTIME: the calendar time in UTC.
struct SystemTime {
    uint16_t year;
    uint16_t month;  // 1 to 12
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};
void GetSystemTime(SystemTime* time);

}  // namespace platform
