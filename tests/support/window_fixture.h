// The window variant of the emulator fixture (tests/support/emulator_fixture.h):
// the user-interface state and the card list as at process start, the
// catalogue of the catalogue variant, and both lists given back before the
// emulated heap is checked. Tests of the main window let it make its own
// controls; tests of what runs without it (the card panel, the Update
// command) make them with MakeControlWindows.
#pragma once

#include <string>

#include "app/card_panel.h"
#include "app/window_state.h"
#include "emulator/windows/emulated_windows.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/control_windows.h"
#include "usb/card_list.h"

inline platform::Handle Window(ControlRow row) { return ControlTable[row].window; }
inline std::u16string Text(ControlRow row) { return emulator::WindowText(Window(row)); }

class WindowTest : public CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        ResetWindowState();
        cardList = CardList{nullptr, 0, 0};
    }
    void Release() override {
        ReleaseCardList(cardList);
        CatalogueTest::Release();
    }
};
