// The control table's values at process start, kept apart so that the table
// and its reset for tests are made from the same rows.
#pragma once

#include <utility>

#include "app/window_state.h"
#include "platform/controls.h"

namespace control_table_rows {

using namespace platform;

constexpr uint32_t LabelStyle = SS_RIGHT | SS_CENTERIMAGE;
constexpr uint32_t ValueStyle = SS_LEFT | SS_CENTERIMAGE;

// A row's values, with the row it is for, so that a row left out or out of
// place does not compile (below) instead of leaving a row of zeros.
struct NamedRow {
    ControlRow row;
    ControlSpec spec;
};

constexpr NamedRow Row(ControlRow row, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                       const char16_t* className, const char16_t* text, uint32_t style) {
    return NamedRow{
        row, ControlSpec{x, y, width, height, className, text, style, 0, 0, 0, 0, ControlFlags{}, nullptr, nullptr}};
}

constexpr NamedRow Rows[] = {
    Row(ControlRow::CardCombo, 10, 10, 360, 150, u"ComboBox", nullptr, CBS_DROPDOWNLIST | WS_TABSTOP),
    Row(ControlRow::ModeLabel, 10, 43, 178, 20, u"Static", u"Mode:", LabelStyle),
    Row(ControlRow::ModeValue, 192, 43, 178, 20, u"Static", u"(none)", ValueStyle),
    Row(ControlRow::RevisionLabel, 10, 63, 178, 20, u"Static", u"Hardware Revision:", LabelStyle),
    Row(ControlRow::RevisionValue, 192, 63, 178, 20, u"Static", u"(none)", ValueStyle),
    Row(ControlRow::CurrentLabel, 10, 83, 178, 20, u"Static", u"Current Version:", LabelStyle),
    Row(ControlRow::CurrentValue, 192, 83, 178, 20, u"Static", u"(none)", ValueStyle),
    Row(ControlRow::AvailableLabel, 10, 103, 178, 20, u"Static", u"Available Version:", LabelStyle),
    Row(ControlRow::AvailableValue, 192, 103, 178, 20, u"Static", u"(none)", ValueStyle),
    Row(ControlRow::StatusLine, 10, 123, 360, 20, u"Static", u"", ValueStyle),
    Row(ControlRow::UpdateButton, 10, 143, 140, 23, u"Button", u"Update Firmware", BS_PUSHBUTTON),
};

constexpr bool EachRowInItsPlace() {
    for (size_t i = 0; i < ControlCount; ++i) {
        if (static_cast<size_t>(Rows[i].row) != i) return false;
    }
    return true;
}
static_assert(sizeof Rows / sizeof Rows[0] == ControlCount, "one row for each ControlRow");
static_assert(EachRowInItsPlace(), "the rows in the order of ControlRow");

template <size_t... Index>
constexpr ControlRows Collect(std::index_sequence<Index...>) {
    return ControlRows{{Rows[Index].spec...}};
}
constexpr ControlRows Initial = Collect(std::make_index_sequence<ControlCount>());

}  // namespace control_table_rows
