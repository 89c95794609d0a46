// bridge_probe: makes the updater's SetupAPI and WinUSB calls, with the same
// arguments, through whatever setupapi.dll and winusb.dll it is given, and
// prints what came back. The bridge check runs it under Wine against the
// card server to hold the test doubles to the real calls' contract.
//
//   bridge_probe list                 every USB device interface, then the end
//   bridge_probe contract             the buffer contract of the detail call
//   bridge_probe identity TEXT        the identity answer of the first path containing TEXT
//   bridge_probe switch TEXT MODE     asks that card to restart in MODE
//   bridge_probe stale TEXT MS        opens the card, waits MS, then initialises WinUSB
#include <windows.h>
// windows.h first: these need its types.
#include <setupapi.h>
#include <winusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

const GUID UsbDevice = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
// Leaves 520 bytes after the 4-byte cbSize, which is 260 wide characters with the terminator, so a
// path that fits here also fits the callers' 300-character arrays.
constexpr DWORD DetailBytes = 524;

// The structure declares only one character of path. The union gives it the room for a whole one
// while keeping the structure's alignment.
struct Detail {
    union {
        SP_DEVICE_INTERFACE_DETAIL_DATA_W data;
        unsigned char bytes[DetailBytes];
    };
};

// The path of member `index` into `path`; the error number when there is none.
DWORD PathAt(HDEVINFO set, DWORD index, wchar_t* path) {
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    // Past the last member this gives ERROR_NO_MORE_ITEMS, 259, which is what ends the callers'
    // loops.
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &UsbDevice, index, &data)) return GetLastError();
    Detail detail;
    detail.data.cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    detail.data.DevicePath[0] = 0;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &data, &detail.data, DetailBytes, nullptr, nullptr))
        return GetLastError();
    wcscpy(path, detail.data.DevicePath);
    return 0;
}

// Each call takes a new snapshot, so a command sees the cards present when it starts. The double
// fills the set only when the interface flag and this class are both given.
HDEVINFO NewSet() { return SetupDiGetClassDevsW(&UsbDevice, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE); }

int List() {
    HDEVINFO set = NewSet();
    if (set == INVALID_HANDLE_VALUE) {
        std::printf("no set %lu\n", GetLastError());
        return 1;
    }
    wchar_t path[300];
    DWORD index = 0, error = 0;
    // Any error ends the walk, not just the end of the set, so the number printed after it tells
    // the two apart: 259 is the normal end.
    while ((error = PathAt(set, index, path)) == 0) {
        std::printf("interface %ls units=%u\n", path, static_cast<unsigned>(wcslen(path)));
        ++index;
    }
    std::printf("end %lu\n", error);
    std::printf("destroy %d\n", SetupDiDestroyDeviceInfoList(set) ? 1 : 0);
    // Destroying the set twice is deliberate: the second call has to be refused, and the double
    // answers with ERROR_INVALID_HANDLE, 6.
    BOOL again = SetupDiDestroyDeviceInfoList(set);
    std::printf("destroy again %d %lu\n", again ? 1 : 0, GetLastError());
    return 0;
}

// Tries the detail call with a missing buffer, a wrong structure size, a buffer one byte short and
// an exact one. The order matters, because the size query supplies the length that the last two
// use.
int Contract() {
    HDEVINFO set = NewSet();
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    BOOL found = SetupDiEnumDeviceInterfaces(set, nullptr, &UsbDevice, 0, &data);
    std::printf("first %d\n", found ? 1 : 0);
    DWORD required = 0;
    BOOL ok = SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
    std::printf("size query %d %lu required=%lu\n", ok ? 1 : 0, GetLastError(), required);
    Detail detail;
    // Never the right size: the structure takes 8 bytes in a 64-bit build and 6 in a 32-bit one.
    detail.data.cbSize = 4;
    ok = SetupDiGetDeviceInterfaceDetailW(set, &data, &detail.data, DetailBytes, nullptr, nullptr);
    std::printf("wrong cbSize %d %lu\n", ok ? 1 : 0, GetLastError());
    detail.data.cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    ok = SetupDiGetDeviceInterfaceDetailW(set, &data, &detail.data, required - 1, nullptr, nullptr);
    std::printf("one byte short %d %lu\n", ok ? 1 : 0, GetLastError());
    ok = SetupDiGetDeviceInterfaceDetailW(set, &data, &detail.data, required, nullptr, nullptr);
    std::printf("exact %d cbSize=%u\n", ok ? 1 : 0, static_cast<unsigned>(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)));
    // Comes last because it spoils the interface data, which the detail calls above need intact.
    data.cbSize = 1;
    ok = SetupDiEnumDeviceInterfaces(set, nullptr, &UsbDevice, 0, &data);
    std::printf("wrong interface cbSize %d %lu\n", ok ? 1 : 0, GetLastError());
    SetupDiDestroyDeviceInfoList(set);
    return 0;
}

// The first interface whose path contains `text`.
bool Find(const char* text, wchar_t* path) {
    wchar_t wanted[128];
    std::mbstowcs(wanted, text, 128);
    HDEVINFO set = NewSet();
    bool found = false;
    // The match is tested before the next path is fetched. The other way round, the following
    // member would overwrite the path that was found. The comparison is case-sensitive.
    for (DWORD index = 0; !found && PathAt(set, index, path) == 0; ++index) found = wcsstr(path, wanted) != nullptr;
    // The path has been copied out by now, so it outlives the set.
    SetupDiDestroyDeviceInfoList(set);
    if (!found) std::printf("no interface with %s\n", text);
    return found;
}

HANDLE OpenCard(const wchar_t* path) {
    // WinUSB needs a handle opened for overlapped I/O. OPEN_EXISTING makes a card that is absent
    // an error instead of creating a file in its place.
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

// Returns 1 only when no path matches. Failures to open or initialise are results to be printed,
// and the exit code stays 0.
int Identity(const char* text) {
    wchar_t path[300];
    if (!Find(text, path)) return 1;
    HANDLE file = OpenCard(path);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("open %lu\n", GetLastError());
        return 0;
    }
    WINUSB_INTERFACE_HANDLE usb = INVALID_HANDLE_VALUE;
    if (!WinUsb_Initialize(file, &usb)) {
        std::printf("initialise %lu\n", GetLastError());
        CloseHandle(file);
        return 0;
    }
    // A vendor request to the device that reads 36 bytes, the size of the answer buffer.
    WINUSB_SETUP_PACKET setup = {0xC0, 0x01, 0x0001, 0x0000, 36};
    UCHAR answer[36] = {};
    ULONG got = 0;
    BOOL ok = WinUsb_ControlTransfer(usb, setup, answer, sizeof answer, &got, nullptr);
    // Saved at once, since printing may change the last error.
    DWORD error = ok ? 0 : GetLastError();
    std::printf("identity %d %lu bytes=%lu ", ok ? 1 : 0, error, got);
    for (ULONG i = 0; i < got; ++i) std::printf("%02x", answer[i]);
    std::printf("\n");
    OVERLAPPED overlapped = {};
    // Passing an OVERLAPPED asks for an asynchronous transfer. The double refuses it with
    // ERROR_NOT_SUPPORTED, 50, before anything reaches the card server.
    ok = WinUsb_ControlTransfer(usb, setup, answer, sizeof answer, &got, &overlapped);
    std::printf("overlapped %d %lu\n", ok ? 1 : 0, GetLastError());
    std::printf("free %d\n", WinUsb_Free(usb) ? 1 : 0);
    // Uses the freed handle on purpose. The file is still open, so a failure here comes from the
    // WinUSB handle alone.
    ok = WinUsb_ControlTransfer(usb, setup, answer, sizeof answer, &got, nullptr);
    std::printf("after free %d %lu\n", ok ? 1 : 0, GetLastError());
    CloseHandle(file);
    return 0;
}

int Switch(const char* text, int mode) {
    wchar_t path[300];
    if (!Find(text, path)) return 1;
    HANDLE file = OpenCard(path);
    WINUSB_INTERFACE_HANDLE usb = INVALID_HANDLE_VALUE;
    // The file is tested first, so initialisation is never tried on an invalid handle and the
    // error printed belongs to the step that failed.
    if (file == INVALID_HANDLE_VALUE || !WinUsb_Initialize(file, &usb)) {
        std::printf("open or initialise %lu\n", GetLastError());
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return 0;
    }
    // A vendor request towards the device with no data stage; the mode travels in the packet's
    // 16-bit value field.
    WINUSB_SETUP_PACKET setup = {0x40, 0x05, static_cast<USHORT>(mode), 0x0000, 0};
    ULONG got = 0;
    BOOL ok = WinUsb_ControlTransfer(usb, setup, nullptr, 0, &got, nullptr);
    std::printf("switch %d %lu\n", ok ? 1 : 0, ok ? 0 : GetLastError());
    WinUsb_Free(usb);
    CloseHandle(file);
    // Both handles are closed by now, so this open depends on the card alone. It uses the old path
    // without listing again, to show whether the card has already gone; 0 means it still opened.
    HANDLE again = OpenCard(path);
    std::printf("reopen at once %lu\n", again == INVALID_HANDLE_VALUE ? GetLastError() : 0);
    if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
    return 0;
}

int Stale(const char* text, DWORD waitMs) {
    wchar_t path[300];
    if (!Find(text, path)) return 1;
    HANDLE file = OpenCard(path);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::printf("opened\n");
    // The line has to be out before the wait begins, so that whoever reads it can restart the card
    // while this handle stays open.
    std::fflush(stdout);
    Sleep(waitMs);
    WINUSB_INTERFACE_HANDLE usb = INVALID_HANDLE_VALUE;
    BOOL ok = WinUsb_Initialize(file, &usb);
    std::printf("initialise after wait %d %lu\n", ok ? 1 : 0, ok ? 0 : GetLastError());
    if (ok) WinUsb_Free(usb);
    CloseHandle(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Without buffering, output reaches a pipe as it is printed, even if the probe is stopped
    // midway.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // The argument count must match exactly; anything else falls through to the usage text and
    // exit code 2, distinct from the 1 of a command that could not start.
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) return List();
    if (argc == 2 && std::strcmp(argv[1], "contract") == 0) return Contract();
    if (argc == 3 && std::strcmp(argv[1], "identity") == 0) return Identity(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "switch") == 0) return Switch(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "stale") == 0) return Stale(argv[2], static_cast<DWORD>(std::atoi(argv[3])));
    std::fprintf(stderr, "usage: bridge_probe list|contract|identity TEXT|switch TEXT MODE|stale TEXT MS\n");
    return 2;
}
