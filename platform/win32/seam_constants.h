// The seam spells its constants as Win32 does, so <windows.h> turns the same
// names into macros. A file checks them in two steps around that include:
// the seam's values are captured before it, Win32's after, and compared.
//
//   #define MV_CONTROL_CONSTANTS(X) X(WM_ENABLE) X(WM_SETTEXT) ...
//   MV_CAPTURE_SEAM_VALUES(MV_CONTROL_CONSTANTS)
//   #include <windows.h>
//   MV_CHECK_WIN32_VALUES(MV_CONTROL_CONSTANTS, "a control constant differs from its Win32 value")
//
// Include it before <windows.h>; it includes nothing of Windows itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::seam_constants {

template <size_t Count>
constexpr bool SameValues(const int64_t (&seam)[Count], const int64_t (&win32)[Count]) {
    for (size_t i = 0; i < Count; ++i) {
        if (seam[i] != win32[i]) return false;
    }
    return true;
}

}  // namespace platform::seam_constants

// The seam's text is char16_t and Win32's wchar_t: every call passes one for
// the other.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is not 16 bits wide");

#define MV_SEAM_VALUE(name) static_cast<int64_t>(platform::name),
#define MV_WIN32_VALUE(name) static_cast<int64_t>(name),

// Expanded where they are written, so the names mean what they mean there.
#define MV_CAPTURE_SEAM_VALUES(list) static constexpr int64_t seamValues[] = {list(MV_SEAM_VALUE)};
#define MV_CHECK_WIN32_VALUES(list, message)                         \
    static constexpr int64_t win32Values[] = {list(MV_WIN32_VALUE)}; \
    static_assert(platform::seam_constants::SameValues(seamValues, win32Values), message);
