// Reads the updater's window from outside, as another program on the same
// desktop sees it, and prints what it finds; or closes it. A test tool: run
// under Wine beside the updater.
//
//   window_reader read    waits for the window, prints it
//   window_reader close   sends it WM_CLOSE
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

HWND WaitForMainWindow() {
    for (int tries = 0; tries < 300; ++tries) {  // 30 s
        HWND window = FindWindowW(L"FwUpdaterMain", nullptr);
        if (window != nullptr && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

void PrintUtf8(const wchar_t* text) {
    char bytes[1024];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof(bytes), nullptr, nullptr);
    std::fputs(length > 0 ? bytes : "?", stdout);
}

struct Listing {
    HWND parent;
    int index;
};

BOOL CALLBACK PrintChild(HWND child, LPARAM context) {
    auto* listing = reinterpret_cast<Listing*>(context);
    if (GetParent(child) != listing->parent) return TRUE;  // the combo box's own parts
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    wchar_t text[256] = {};
    SendMessageW(child, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, listing->parent, reinterpret_cast<POINT*>(&rect), 2);
    std::printf("control %d: ", listing->index++);
    PrintUtf8(className);
    std::printf(" \"");
    PrintUtf8(text);
    std::printf("\" at %ld,%ld size %ldx%ld %s %s\n", rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top, IsWindowEnabled(child) ? "enabled" : "disabled",
                IsWindowVisible(child) ? "visible" : "hidden");
    return TRUE;
}

int Read(HWND window) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    std::printf("title: ");
    PrintUtf8(title);
    RECT client{};
    GetClientRect(window, &client);
    std::printf("\nclient: %ldx%ld\n", client.right, client.bottom);
    Listing listing{window, 0};
    EnumChildWindows(window, PrintChild, reinterpret_cast<LPARAM>(&listing));
    if (HWND combo = FindWindowExW(window, nullptr, L"ComboBox", nullptr)) {
        std::printf("rows: %ld selected: %ld\n", static_cast<long>(SendMessageW(combo, CB_GETCOUNT, 0, 0)),
                    static_cast<long>(SendMessageW(combo, CB_GETCURSEL, 0, 0)));
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: window_reader read|close\n", stderr);
        return 2;
    }
    HWND window = WaitForMainWindow();
    if (window == nullptr) {
        std::fputs("no updater window found\n", stderr);
        return 1;
    }
    if (std::wcscmp(argv[1], L"read") == 0) {
        Sleep(500);  // let it finish its first paint for the screenshot
        return Read(window);
    }
    if (std::wcscmp(argv[1], L"close") == 0) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    return 2;
}
