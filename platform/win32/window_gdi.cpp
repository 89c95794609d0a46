// The GDI seam over the real Win32 calls; nothing more than the call.
#include "platform/gdi.h"
#include "platform/win32/seam_constants.h"

#include <cstddef>
#include <cstdint>

// clang-format off
#define MV_GDI_CONSTANTS(X) \
    X(LOGPIXELSX) \
    X(LOGPIXELSY) \
    X(TRANSPARENT) \
    X(OPAQUE) \
    X(DC_BRUSH) \
    X(COLOR_BTNFACE) \
    X(FW_NORMAL) \
    X(FW_BOLD) \
    X(LF_FACESIZE)
// clang-format on

// Captured before <windows.h> turns the same names into macros.
MV_CAPTURE_SEAM_VALUES(MV_GDI_CONSTANTS)

#include <windows.h>

MV_CHECK_WIN32_VALUES(MV_GDI_CONSTANTS, "a GDI constant differs from its Win32 value")

namespace platform {

// 92 is five 4-byte numbers (20), eight single bytes (8) and 32 characters of 2 bytes (64). So
// lfItalic lies at 20 and lfFaceName at 28.
static_assert(sizeof(LogFont) == sizeof(LOGFONTW) && sizeof(LogFont) == 92);
static_assert(offsetof(LogFont, lfItalic) == offsetof(LOGFONTW, lfItalic));
static_assert(offsetof(LogFont, lfFaceName) == offsetof(LOGFONTW, lfFaceName));

// Each DC taken here goes back through ReleaseDC with the same window, on the same thread. A null
// window means the whole screen.
Handle GetDC(Handle window) { return ::GetDC(static_cast<HWND>(window)); }
int32_t ReleaseDC(Handle window, Handle dc) { return ::ReleaseDC(static_cast<HWND>(window), static_cast<HDC>(dc)); }
int32_t GetDeviceCaps(Handle dc, int32_t index) { return ::GetDeviceCaps(static_cast<HDC>(dc), index); }

// The caller owns the font and ends it with DeleteObject, once no DC has it selected.
Handle CreateFontIndirectW(const LogFont* font) {
    return ::CreateFontIndirectW(reinterpret_cast<const LOGFONTW*>(font));
}

// Gives the bytes written, or 0 on failure.
int32_t GetObjectW(Handle object, int32_t bytes, void* buffer) { return ::GetObjectW(object, bytes, buffer); }
bool DeleteObject(Handle object) { return ::DeleteObject(object) != FALSE; }
// Stock objects belong to the system and need no DeleteObject. DC_BRUSH paints in the colour last
// given to SetDCBrushColor for that DC.
Handle GetStockObject(int32_t object) { return ::GetStockObject(object); }

int32_t SetBkMode(Handle dc, int32_t mode) { return ::SetBkMode(static_cast<HDC>(dc), mode); }
// Colours are 0x00BBGGRR, so pure red is 0x000000FF. The result is the previous colour.
uint32_t SetTextColor(Handle dc, uint32_t color) { return ::SetTextColor(static_cast<HDC>(dc), color); }
uint32_t SetDCBrushColor(Handle dc, uint32_t color) { return ::SetDCBrushColor(static_cast<HDC>(dc), color); }
// The system owns this brush too; it must not be deleted.
Handle GetSysColorBrush(int32_t index) { return ::GetSysColorBrush(index); }

}  // namespace platform
