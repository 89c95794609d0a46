// What the card panel shows, for tests of the window and of the panel, over
// the window variant of the emulator fixture (tests/support/window_fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/window_state.h"
#include "emulator/windows/emulated_windows.h"
#include "platform/controls.h"
#include "tests/support/window_fixture.h"

namespace app_test {

// The flags default to false, so an expected value may leave them off: four texts, true, true
// means green, enabled and no override.
struct Details {
    std::u16string mode, revision, current, available;
    bool green = false;
    bool buttonEnabled = false;
    bool overrideAllowed = false;
    bool operator==(const Details& other) const {
        return mode == other.mode && revision == other.revision && current == other.current &&
               available == other.available && green == other.green && buttonEnabled == other.buttonEnabled &&
               overrideAllowed == other.overrideAllowed;
    }
};

// Reads the panel back from its controls and the override flag. On the way it checks that the text
// colour agrees with the OwnTextColor flag, 0x00B400 with it and 0 without, so each comparison
// through this also covers the colour.
inline Details Shown() {
    const ControlSpec& available = ControlTable[ControlRow::AvailableValue];
    bool green = HasAny(available.flags, ControlFlags::OwnTextColor);
    EXPECT_EQ(available.textColor, green ? 0x00B400u : 0u);
    return Details{Text(ControlRow::ModeValue),
                   Text(ControlRow::RevisionValue),
                   Text(ControlRow::CurrentValue),
                   Text(ControlRow::AvailableValue),
                   green,
                   emulator::WindowEnabled(Window(ControlRow::UpdateButton)),
                   overrideAllowed.load() != 0};
}

// Googletest prints a failed comparison with this. It finds the operator through the type's
// namespace, so it must stay in app_test beside Details.
inline std::ostream& operator<<(std::ostream& out, const Details& d) {
    // Each UTF-16 unit is cut to one char, which is enough for ASCII texts.
    auto narrow = [](const std::u16string& text) { return std::string(text.begin(), text.end()); };
    return out << "{" << narrow(d.mode) << ", " << narrow(d.revision) << ", " << narrow(d.current) << ", "
               << narrow(d.available) << (d.green ? " green" : "") << (d.buttonEnabled ? ", enabled" : ", disabled")
               << (d.overrideAllowed ? ", override" : "") << "}";
}

inline const Details NoCardShown{u"(none)", u"(none)", u"(none)", u"(none)", false, false, false};

inline std::vector<std::u16string> Rows() { return emulator::ComboRows(Window(ControlRow::CardCombo)); }
// -1 while no row is selected.
inline int Selected() { return emulator::ComboSelection(Window(ControlRow::CardCombo)); }

}  // namespace app_test
