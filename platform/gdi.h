// What the window needs of GDI: the screen's DPI, fonts made and read back
// from a LogFont, and the colours a control asks for as it paints. Every
// call is synchronous; a font or brush is the caller's until it deletes it,
// a stock object never is.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling, which <windows.h> makes macros
// of: a file that needs both includes this header first, and its own file
// in platform/win32/ checks each value against Win32's (seam_constants.h).

namespace platform {

// GetDeviceCaps indexes, background modes, stock objects, colours, weights.
enum : int32_t {
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    TRANSPARENT = 1,
    OPAQUE = 2,
    DC_BRUSH = 18,
    COLOR_BTNFACE = 15,
    FW_NORMAL = 400,
    FW_BOLD = 700,
};

constexpr uint32_t LF_FACESIZE = 32;

// LOGFONTW: 92 bytes.
struct LogFont {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char16_t lfFaceName[LF_FACESIZE];
};

// Device contexts. GetDC of no window is the screen's.
Handle GetDC(Handle window);
int32_t ReleaseDC(Handle window, Handle dc);
int32_t GetDeviceCaps(Handle dc, int32_t index);

// Fonts and other objects. GetObjectW gives the bytes written, 0 on failure;
// DeleteObject of no object does nothing.
Handle CreateFontIndirectW(const LogFont* font);
int32_t GetObjectW(Handle object, int32_t bytes, void* buffer);
bool DeleteObject(Handle object);
Handle GetStockObject(int32_t object);

// Colours of a control's device context; each gives the previous value.
int32_t SetBkMode(Handle dc, int32_t mode);
uint32_t SetTextColor(Handle dc, uint32_t color);
uint32_t SetDCBrushColor(Handle dc, uint32_t color);
// The system's brush of a colour; it is never deleted.
Handle GetSysColorBrush(int32_t index);

}  // namespace platform
