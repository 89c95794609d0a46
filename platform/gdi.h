// GDI: device contexts, fonts and the colours of controls. Each function
// mirrors its Win32 call one for one.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The constants keep the platform's spelling; where windows.h is included
// first its macros of the same names are set aside for these declarations.
#pragma push_macro("LOGPIXELSX")
#undef LOGPIXELSX
#pragma push_macro("LOGPIXELSY")
#undef LOGPIXELSY
#pragma push_macro("TRANSPARENT")
#undef TRANSPARENT
#pragma push_macro("OPAQUE")
#undef OPAQUE
#pragma push_macro("DC_BRUSH")
#undef DC_BRUSH
#pragma push_macro("COLOR_BTNFACE")
#undef COLOR_BTNFACE
#pragma push_macro("FW_NORMAL")
#undef FW_NORMAL
#pragma push_macro("FW_BOLD")
#undef FW_BOLD
#pragma push_macro("LF_FACESIZE")
#undef LF_FACESIZE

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

#pragma pop_macro("LOGPIXELSX")
#pragma pop_macro("LOGPIXELSY")
#pragma pop_macro("TRANSPARENT")
#pragma pop_macro("OPAQUE")
#pragma pop_macro("DC_BRUSH")
#pragma pop_macro("COLOR_BTNFACE")
#pragma pop_macro("FW_NORMAL")
#pragma pop_macro("FW_BOLD")
#pragma pop_macro("LF_FACESIZE")
