// The control table's values at process start, kept apart so that the table
// and its reset for tests are made from the same rows.
#pragma once

#include "app/window_state.h"
#include "platform/controls.h"

namespace control_table_rows {

using namespace platform;

constexpr uint32_t LabelStyle = SS_RIGHT | SS_CENTERIMAGE;
constexpr uint32_t ValueStyle = SS_LEFT | SS_CENTERIMAGE;

constexpr ControlSpec Row(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const char16_t* className,
                          const char16_t* text, uint32_t style) {
    return ControlSpec{x, y, width, height, className, text, style, 0, 0, 0, 0, 0, nullptr, nullptr};
}

constexpr ControlSpec Initial[ControlCount] = {
    Row(10, 10, 360, 150, u"ComboBox", nullptr, CBS_DROPDOWNLIST | WS_TABSTOP),
    Row(10, 43, 178, 20, u"Static", u"Mode:", LabelStyle),
    Row(192, 43, 178, 20, u"Static", u"(none)", ValueStyle),
    Row(10, 63, 178, 20, u"Static", u"Hardware Revision:", LabelStyle),
    Row(192, 63, 178, 20, u"Static", u"(none)", ValueStyle),
    Row(10, 83, 178, 20, u"Static", u"Current Version:", LabelStyle),
    Row(192, 83, 178, 20, u"Static", u"(none)", ValueStyle),
    Row(10, 103, 178, 20, u"Static", u"Available Version:", LabelStyle),
    Row(192, 103, 178, 20, u"Static", u"(none)", ValueStyle),
    Row(10, 123, 360, 20, u"Static", u"", ValueStyle),
    Row(10, 143, 140, 23, u"Button", u"Update Firmware", BS_PUSHBUTTON),
};

}  // namespace control_table_rows
