// e2e_window: what the end-to-end driver asks of the updater's window that a
// person gets by looking, run under Wine on the updater's desktop. The
// snapshot of every control comes from tests/windows/app's window_reader;
// this tool gives the rest:
//
//   e2e_window places             screen rectangle of each control (for clicks)
//   e2e_window rows               the text of each row of the card list
//   e2e_window list               the opened drop-down list: rectangle and row height
//   e2e_window watch MS           every change of the status line, the mode, and
//                                 whether the list and the button are enabled,
//                                 until the status line shows a final text anew
//                                 (the updater's own, compiled in from update/)
//   e2e_window notify             the device-node change broadcast the system sends
//   e2e_window dialog             waits for the file dialog and prints its rectangle
//   e2e_window dialogs            counts the dialogs open now
//   e2e_window typed              the text in the file dialog's file name box
//   e2e_window closebox           a point on the window's close button
//
// Controls are numbered in the order the window lists them (the order they
// were created in), which is the updater's own ControlRow.
#include <windows.h>
// windows.h first: dbt.h needs its types.
#include <dbt.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "app/control_rows.h"
#include "update/update_state_text.h"

namespace {

HWND MainWindow() {
    for (int tries = 0; tries < 300; ++tries) {  // 30 s
        HWND window = FindWindowW(L"FwUpdaterMain", nullptr);
        if (window != nullptr && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

std::string Utf8(const std::wstring& text) {
    char bytes[1024];
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes, sizeof bytes, nullptr, nullptr);
    return length > 0 ? bytes : "?";
}

std::wstring TextOf(HWND control) {
    wchar_t text[512] = {};
    SendMessageW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return text;
}

struct Children {
    HWND parent;
    std::vector<HWND> windows;
};

BOOL CALLBACK AddChild(HWND child, LPARAM context) {
    auto* children = reinterpret_cast<Children*>(context);
    if (GetParent(child) == children->parent) children->windows.push_back(child);  // not the list's own parts
    return TRUE;
}

std::vector<HWND> Controls(HWND window) {
    Children children{window, {}};
    EnumChildWindows(window, AddChild, reinterpret_cast<LPARAM>(&children));
    return children.windows;
}

// Where a row's control is in that list.
constexpr size_t Index(ControlRow row) { return static_cast<size_t>(row); }

int Places(HWND window) {
    std::vector<HWND> controls = Controls(window);
    for (size_t i = 0; i < controls.size(); ++i) {
        RECT rect{};
        GetWindowRect(controls[i], &rect);
        std::printf("control %zu at %ld,%ld size %ldx%ld\n", i, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top);
    }
    return controls.empty() ? 1 : 0;
}

int Rows(HWND window) {
    std::vector<HWND> controls = Controls(window);
    if (controls.size() <= Index(ControlRow::CardCombo)) return 1;
    HWND list = controls[Index(ControlRow::CardCombo)];
    LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
        wchar_t text[256] = {};
        LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, row, 0);
        if (length >= 0 && length < 256) SendMessageW(list, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(text));
        std::printf("row %ld: \"%s\"\n", static_cast<long>(row), Utf8(text).c_str());
    }
    std::printf("selected: %ld\n", static_cast<long>(SendMessageW(list, CB_GETCURSEL, 0, 0)));
    return 0;
}

// The drop-down part of a combo box is a top-level window of its own while it is open.
struct DroppedList {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindDroppedList(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<DroppedList*>(context);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && std::wcscmp(className, L"ComboLBox") == 0 && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

int List(HWND window) {
    DroppedList search{0, nullptr};
    GetWindowThreadProcessId(window, &search.process);
    for (int tries = 0; tries < 100 && search.found == nullptr; ++tries) {  // 5 s
        EnumWindows(FindDroppedList, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) Sleep(50);
    }
    if (search.found == nullptr) {
        std::fputs("the card list did not open\n", stderr);
        return 1;
    }
    RECT rect{};
    GetWindowRect(search.found, &rect);
    LRESULT itemHeight = SendMessageW(search.found, LB_GETITEMHEIGHT, 0, 0);
    std::printf("list at %ld,%ld size %ldx%ld row height %ld\n", rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top, static_cast<long>(itemHeight));
    return 0;
}

// Whether the status line shows the text of a state the update ends in.
bool IsFinal(const std::wstring& status) {
    for (uint32_t number = 0; IsUpdateState(static_cast<UpdateState>(number)); ++number) {
        UpdateState state = static_cast<UpdateState>(number);
        if (!IsFinalState(state)) continue;
        const char16_t* text = UpdateStateText(state);
        if (status == std::wstring(text, text + std::char_traits<char16_t>::length(text))) return true;
    }
    return false;
}

// Ends at a final text: one the status line did not already show when the
// watch began, or the same one again once the line has changed in between.
int Watch(HWND window, DWORD limitMs) {
    std::vector<HWND> controls = Controls(window);
    if (controls.size() <= Index(ControlRow::UpdateButton)) return 1;
    std::wstring first = TextOf(controls[Index(ControlRow::StatusLine)]);
    bool changed = !IsFinal(first);
    std::string last;
    DWORD start = GetTickCount();
    for (;;) {
        // One consistent sample: the controls' states are read before and
        // after the status line and the sample is taken again when they
        // changed in between, so a text is never paired with a state the
        // controls had only before or after it (the updater changes both
        // at the start and at the end of an update).
        std::wstring status;
        bool listEnabled = false, buttonEnabled = false;
        for (;;) {
            listEnabled = IsWindowEnabled(controls[Index(ControlRow::CardCombo)]) != FALSE;
            buttonEnabled = IsWindowEnabled(controls[Index(ControlRow::UpdateButton)]) != FALSE;
            status = TextOf(controls[Index(ControlRow::StatusLine)]);
            if ((IsWindowEnabled(controls[Index(ControlRow::CardCombo)]) != FALSE) == listEnabled &&
                (IsWindowEnabled(controls[Index(ControlRow::UpdateButton)]) != FALSE) == buttonEnabled) {
                break;
            }
        }
        if (status != first) changed = true;
        std::string line =
            "status \"" + Utf8(status) + "\" mode \"" + Utf8(TextOf(controls[Index(ControlRow::ModeValue)])) +
            "\" list " + (listEnabled ? "enabled" : "disabled") + " button " + (buttonEnabled ? "enabled" : "disabled");
        if (line != last) {
            std::printf("%lu %s\n", GetTickCount() - start, line.c_str());
            std::fflush(stdout);
            last = line;
        }
        if (changed && IsFinal(status)) return 0;
        if (GetTickCount() - start > limitMs) {
            std::fputs("the status line never showed a final text\n", stderr);
            return 1;
        }
        Sleep(5);
    }
}

int Notify() {
    DWORD_PTR result = 0;
    LRESULT sent =
        SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 10000, &result);
    std::printf("notified %d\n", sent != 0 ? 1 : 0);
    return sent != 0 ? 0 : 1;
}

struct Dialogs {
    DWORD process;
    std::vector<HWND> found;
};

BOOL CALLBACK AddDialog(HWND window, LPARAM context) {
    auto* dialogs = reinterpret_cast<Dialogs*>(context);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == dialogs->process && std::wcscmp(className, L"#32770") == 0 && IsWindowVisible(window)) {
        dialogs->found.push_back(window);
    }
    return TRUE;
}

std::vector<HWND> OpenDialogs(HWND window) {
    Dialogs dialogs{0, {}};
    GetWindowThreadProcessId(window, &dialogs.process);
    EnumWindows(AddDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs.found;
}

int Dialog(HWND window) {
    for (int tries = 0; tries < 200; ++tries) {  // 10 s
        std::vector<HWND> dialogs = OpenDialogs(window);
        if (!dialogs.empty()) {
            RECT rect{};
            GetWindowRect(dialogs[0], &rect);
            std::printf("dialog \"%s\" at %ld,%ld size %ldx%ld\n", Utf8(TextOf(dialogs[0])).c_str(), rect.left,
                        rect.top, rect.right - rect.left, rect.bottom - rect.top);
            return 0;
        }
        Sleep(50);
    }
    std::fputs("no dialog opened\n", stderr);
    return 1;
}

// The file dialog's file name box is an edit control with the id 0x47C
// inside a ComboBoxEx32 of the same id.
BOOL CALLBACK FindNameEdit(HWND window, LPARAM context) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (GetDlgCtrlID(window) == 0x47C && std::wcscmp(className, L"Edit") == 0) {
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
    }
    return TRUE;
}

int Typed(HWND window) {
    std::vector<HWND> dialogs = OpenDialogs(window);
    if (dialogs.empty()) return 1;
    HWND edit = nullptr;
    EnumChildWindows(dialogs[0], FindNameEdit, reinterpret_cast<LPARAM>(&edit));
    if (edit == nullptr) return 1;
    std::printf("typed \"%s\"\n", Utf8(TextOf(edit)).c_str());
    return 0;
}

// Asks the window itself where its close button is, as the system does for
// the mouse: the first point of the caption's right end that hit-tests as it.
int CloseBox(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    for (LONG y = rect.top; y < rect.top + 40; y += 2) {
        for (LONG x = rect.right - 1; x > rect.right - 60; x -= 2) {
            LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
            if (hit == HTCLOSE) {
                std::printf("close button at %ld,%ld\n", x - 4, y + 4);
                return 0;
            }
        }
    }
    std::fputs("the window has no close button\n", stderr);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: e2e_window places|rows|list|watch MS|notify|dialog|dialogs|typed|closebox\n", stderr);
        return 2;
    }
    std::wstring command = argv[1];
    if (command == L"notify") return Notify();
    HWND window = MainWindow();
    if (window == nullptr) {
        std::fputs("no updater window found\n", stderr);
        return 1;
    }
    if (command == L"places") return Places(window);
    if (command == L"rows") return Rows(window);
    if (command == L"list") return List(window);
    if (command == L"dialog") return Dialog(window);
    if (command == L"typed") return Typed(window);
    if (command == L"closebox") return CloseBox(window);
    if (command == L"dialogs") {
        std::printf("dialogs %zu\n", OpenDialogs(window).size());
        return 0;
    }
    if (command == L"watch" && argc == 3) return Watch(window, static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 2;
}
