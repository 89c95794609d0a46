// The names of the main window's controls, apart from the table so that the
// test tools that find them from outside the program use the same numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// The rows of the table, in creation and layout order. Their values, and the
// check that each has one, are in app/control_table_rows.h.
enum class ControlRow : uint32_t {
    CardCombo = 0,
    ModeLabel = 1,
    ModeValue = 2,
    RevisionLabel = 3,
    RevisionValue = 4,
    CurrentLabel = 5,
    CurrentValue = 6,
    AvailableLabel = 7,
    AvailableValue = 8,
    StatusLine = 9,
    UpdateButton = 10,
    ControlRowsEnd,  // not a row: one past the last
};
constexpr size_t ControlCount = static_cast<size_t>(ControlRow::ControlRowsEnd);
