#include "app/app_main.h"

#include "app/alt_override.h"
#include "app/main_window.h"
#include "app/window_state.h"
#include "app/window_title.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window_appearance.h"
#include "text/text_buffer.h"

namespace {

constexpr const char16_t* MainWindowClass = u"FwUpdaterMain";
// A fixed frame: no sizing border, no maximise box.
constexpr uint32_t MainWindowStyle =
    platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_MINIMIZEBOX | platform::WS_CLIPCHILDREN;

bool RegisterMainWindowClass(platform::Handle instance) {
    platform::WindowClassEx windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = platform::CS_HREDRAW | platform::CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = platform::LoadCursorW(nullptr, platform::IntResourceName(platform::IDC_ARROW_ID));
    windowClass.hbrBackground = platform::GetSysColorBrush(platform::COLOR_BTNFACE);
    windowClass.lpszClassName = MainWindowClass;
    return platform::RegisterClassExW(&windowClass) != 0;
}

// Until GetMessageW gives WM_QUIT (or fails); the result is the last
// message's wParam, the quit code after WM_QUIT.
int32_t RunMessageLoop() {
    platform::Msg message{};
    while (platform::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Whichever window of the thread has the focus, the key reaches the
        // override first; the message then goes on as any other.
        ApplyAltOverride(message.message, message.wParam);
        if (!platform::IsDialogMessageW(mainWindow, &message)) {
            platform::TranslateMessage(&message);
            platform::DispatchMessageW(&message);
        }
    }
    return static_cast<int32_t>(message.wParam);
}

}  // namespace

int32_t ShowInitFailure(TextSlice what) {
    char16_t units[256];
    TextBuffer text = BufferOver(units);
    Assign(text, Literal(u"Can't Initialize '"));
    Append(text, what);
    Append(text, Literal(u"'!\n\nApplication will Exit"));
    if (Terminate(text)) platform::MessageBoxW(nullptr, text.units, WindowTitle.units, platform::MB_ICONERROR);
    return 1;
}

int32_t AppMain(platform::Handle instance, int32_t showCommand) {
    BuildWindowTitle(WindowTitle, instance);
    TerminateWindowTitle(WindowTitle);

    platform::InitCommonControls controls{sizeof(controls),
                                          platform::ICC_WIN95_CLASSES | platform::ICC_STANDARD_CLASSES};
    if (!platform::InitCommonControlsEx(&controls)) return ShowInitFailure(Literal(u"Common Controls"));
    if (!RegisterMainWindowClass(instance)) return ShowInitFailure(Literal(u"Main Window Class"));

    // The window procedure sets the real size while the window is created.
    platform::Handle window = platform::CreateWindowExW(
        0, MainWindowClass, WindowTitle.units, MainWindowStyle, platform::CW_USEDEFAULT, platform::CW_USEDEFAULT,
        platform::CW_USEDEFAULT, platform::CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return ShowInitFailure(Literal(u"Main Window"));

    platform::ShowWindow(window, showCommand);
    platform::UpdateWindow(window);
    return RunMessageLoop();
}
