// How a row of the main window's control table is drawn, as flags.
#pragma once

#include <cstdint>

#include "app/flag_operators.h"

enum class ControlFlags : uint32_t {
    Hidden = 1,         // placed by the layout, never shown
    OwnBackground = 2,  // painted on a brush of backColor
    OwnTextColor = 4,   // text drawn in textColor
    Bold = 8,
    Italic = 16,
};
template <>
inline constexpr bool IsFlagEnum<ControlFlags> = true;
