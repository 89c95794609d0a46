// A clean emulator and a clean user-interface state for every test, built-in
// images of chosen types and versions, and cards to plug in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/card_panel.h"
#include "app/window_state.h"
#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "emulator/resources.h"
#include "emulator/windows/emulated_windows.h"
#include "firmware/catalogue.h"
#include "platform/controls.h"

namespace app_test {

// A well-formed image of one block, for the catalogue.
inline std::vector<uint8_t> Image(uint8_t cardType, uint16_t version) {
    std::vector<uint8_t> image(24 + 8 + 16 + 16, 0);
    auto put32 = [&image](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    image[0] = 'm', image[1] = 'v', image[2] = 'p', image[3] = 'k';
    put32(4, static_cast<uint32_t>(image.size()));
    image[8] = cardType;
    image[10] = static_cast<uint8_t>(version);
    image[11] = static_cast<uint8_t>(version >> 8);
    put32(24, 16);
    put32(28, 0x08002400);
    return image;
}

// Installs images as resources 1, 2, ... and loads the catalogue from them.
inline void BuiltInImages(const std::vector<std::pair<uint8_t, uint16_t>>& images) {
    uint16_t id = 1;
    for (auto [cardType, version] : images) emulator::AddResource(id++, Image(cardType, version));
    LoadCatalogue();
}

inline emulator::CardIdentity Card(uint8_t cardType, uint32_t serial, uint16_t version = 0x0112, uint8_t mode = 1,
                                   uint8_t revision = 3) {
    emulator::CardIdentity identity;
    identity.mode = mode;
    identity.cardType = cardType;
    identity.serialNumber = serial;
    identity.firmwareVersion = version;
    identity.hardwareRevision = revision;
    return identity;
}

inline emulator::DeviceId Plug(const std::u16string& instance, const emulator::CardIdentity& identity) {
    return emulator::AddCard(emulator::CardPath(instance), identity);
}

inline platform::Handle Window(ControlRow row) { return ControlTable[row].window; }
inline std::u16string Text(ControlRow row) { return emulator::WindowText(Window(row)); }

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

inline std::ostream& operator<<(std::ostream& out, const Details& d) {
    auto narrow = [](const std::u16string& text) { return std::string(text.begin(), text.end()); };
    return out << "{" << narrow(d.mode) << ", " << narrow(d.revision) << ", " << narrow(d.current) << ", "
               << narrow(d.available) << (d.green ? " green" : "") << (d.buttonEnabled ? ", enabled" : ", disabled")
               << (d.overrideAllowed ? ", override" : "") << "}";
}

inline const Details NoCardShown{u"(none)", u"(none)", u"(none)", u"(none)", false, false, false};

inline std::vector<std::u16string> Rows() { return emulator::ComboRows(Window(ControlRow::CardCombo)); }
inline int Selected() { return emulator::ComboSelection(Window(ControlRow::CardCombo)); }

inline size_t CallsNamed(const std::string& name) {
    size_t count = 0;
    for (const std::string& function : emulator::CallNames()) count += function == name;
    return count;
}

// Every test starts from nothing and leaves nothing behind: the list and the
// catalogue are released before the emulator takes back the heap.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override { Clean(); }
    void TearDown() override {
        ReleaseCatalogue();
        ReleaseCardList(cardList);
        EXPECT_EQ(emulator::HandlesHeld(), 0u);
        Clean();
    }
    static void Clean() {
        emulator::Reset();
        ResetWindowState();
        cardList = CardList{nullptr, 0, 0};
    }
};

}  // namespace app_test
