// The main window made as start-up makes it: its class registered with
// MainWindowProc and the window created with the program's styles.
#pragma once

#include "app/main_window.h"
#include "app_fixture.h"
#include "platform/window.h"
#include "platform/window_program.h"

namespace app_test {

constexpr uint32_t MainStyle =
    platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_MINIMIZEBOX | platform::WS_CLIPCHILDREN;

inline platform::Handle CreateMainWindow() {
    platform::WindowClassEx windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = platform::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = u"FwUpdaterMain";
    platform::RegisterClassExW(&windowClass);
    using platform::CW_USEDEFAULT;
    return platform::CreateWindowExW(0, u"FwUpdaterMain", u"Morvane Firmware Updater v1.1.0", MainStyle, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                     windowClass.hInstance, nullptr);
}

// The monitor reports this DPI through SHCore.dll's GetDpiForMonitor.
inline void MonitorDpi(uint32_t dpi) {
    emulator::OptionalLibraries libraries;
    libraries.monitorDpiX = dpi;
    libraries.monitorDpiY = dpi;
    emulator::SetOptionalLibraries(libraries);
}

class MainWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ResetMainWindowState();
    }
    void TearDown() override {
        WindowTest::TearDown();
        ResetMainWindowState();
    }
    // Calls into the window as the system does, and tells whether the default
    // procedure saw the message.
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
        emulator::ClearCallLog();
        return platform::SendMessageW(window, message, wParam, lParam);
    }
    static bool ReachedDefault(uint32_t message) {
        for (const emulator::Call& call : emulator::CallLog()) {
            if (call.function == "DefWindowProcW" && call.value == message) return true;
        }
        return false;
    }
    platform::Handle window = nullptr;
};

}  // namespace app_test
