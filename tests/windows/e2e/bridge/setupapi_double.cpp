// Test-double setupapi.dll: the device interfaces of the card server's
// devices, with SetupAPI's buffer contract (platform/setupapi_detail_rules.h,
// shared with the emulator). A device information set is the list of
// interface paths the server reported present when it was made, as a real
// set is a snapshot of the devices present at that moment.
//
// Only the USB device interface class has members; every other class (Wine's
// own user32 asks for monitors) gets an empty set, so the few other calls
// that Wine's DLLs make inside the program find nothing rather than fail.
#include <windows.h>
// windows.h first: setupapi.h needs its types.
#include <setupapi.h>

#include "platform/setupapi_detail_rules.h"
#include "tests/windows/e2e/bridge/bridge.h"

namespace {

static_assert(setupapi_rules::InsufficientBufferError == ERROR_INSUFFICIENT_BUFFER);
static_assert(setupapi_rules::InvalidUserBufferError == ERROR_INVALID_USER_BUFFER);

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
const GUID UsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

struct DeviceSet {
    DWORD count;
    WCHAR** paths;  // each zero-terminated
};

bridge::HandleTable sets;

bool SameGuid(const GUID* a, const GUID& b) {
    if (a == nullptr) return false;
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(&b);
    for (unsigned i = 0; i < sizeof(GUID); ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

void FreeSet(DeviceSet* set) {
    for (DWORD i = 0; i < set->count; ++i) bridge::Release(set->paths[i]);
    bridge::Release(set->paths);
    bridge::Release(set);
}

// Reads "ok N" and N lines of paths into the set; false on a reply of another shape.
bool FillFromServer(DeviceSet* set) {
    char* reply = bridge::Ask("enum");
    if (reply == nullptr) return false;
    const char* cursor = reply;
    unsigned long long count = 0;
    bool ok = bridge::ReadWord(cursor, "ok") && bridge::ReadNumber(cursor, count) && count < 4096 &&
              (*cursor == '\n' || (*cursor == 0 && count == 0));
    if (ok) {
        if (*cursor == '\n') ++cursor;
        set->paths = static_cast<WCHAR**>(bridge::Allocate(sizeof(WCHAR*) * (count + 1)));
        ok = set->paths != nullptr;
    }
    for (unsigned long long i = 0; ok && i < count; ++i) {
        int length = 0;
        const char* line = bridge::ReadLine(cursor, length);
        int units = length == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, line, length, nullptr, 0);
        WCHAR* path = units == 0 ? nullptr : static_cast<WCHAR*>(bridge::Allocate(sizeof(WCHAR) * (units + 1)));
        ok = path != nullptr;
        if (ok) MultiByteToWideChar(CP_UTF8, 0, line, length, path, units);
        set->paths[set->count++] = path;
    }
    if (!ok) bridge::Complain("the card server's device list is malformed");
    bridge::Release(reply);
    return ok;
}

DeviceSet* SetOf(HDEVINFO handle) { return sets.Holds(handle) ? static_cast<DeviceSet*>(handle) : nullptr; }

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

extern "C" {

__declspec(dllexport) HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR, HWND, DWORD flags) {
    auto* set = static_cast<DeviceSet*>(bridge::Allocate(sizeof(DeviceSet)));
    if (set == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    bool wanted = SameGuid(classGuid, UsbDeviceInterface) && (flags & DIGCF_DEVICEINTERFACE) != 0;
    if (wanted && !FillFromServer(set)) {
        FreeSet(set);
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    if (!sets.Add(set)) {
        FreeSet(set);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return set;
}

__declspec(dllexport) BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA, const GUID* classGuid,
                                                              DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA data) {
    DeviceSet* set = SetOf(handle);
    if (set == nullptr) {
        bridge::Complain("SetupDiEnumDeviceInterfaces on a set that is not held");
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    if (!SameGuid(classGuid, UsbDeviceInterface) || memberIndex >= set->count) return Fail(ERROR_NO_MORE_ITEMS);
    data->InterfaceClassGuid = *classGuid;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = static_cast<ULONG_PTR>(memberIndex) + 1;  // which member, for the detail call
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI
    SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                     PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize, PDWORD requiredSize,
                                     PSP_DEVINFO_DATA) {
    DeviceSet* set = SetOf(handle);
    if (set == nullptr) {
        bridge::Complain("SetupDiGetDeviceInterfaceDetailW on a set that is not held");
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
        data->Reserved > set->count) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const WCHAR* path = set->paths[data->Reserved - 1];
    DWORD units = 0;
    while (path[units] != 0) ++units;
    DWORD needed = setupapi_rules::DetailBytesNeeded(
        static_cast<DWORD>(FIELD_OFFSET(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)), units);
    if (requiredSize != nullptr) *requiredSize = needed;
    DWORD error = setupapi_rules::DetailBufferError(detail != nullptr, detail != nullptr ? detail->cbSize : 0,
                                                    sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W), detailSize, needed);
    if (error != 0) return Fail(error);
    for (DWORD i = 0; i <= units; ++i) detail->DevicePath[i] = path[i];
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
    DeviceSet* set = SetOf(handle);
    if (set == nullptr || !sets.Remove(set)) {
        bridge::Complain("SetupDiDestroyDeviceInfoList on a set that is not held");
        return Fail(ERROR_INVALID_HANDLE);
    }
    FreeSet(set);
    return TRUE;
}

// Wine's user32 looks these up for its display configuration calls; the sets
// it gets here are empty, so they only ever report the end.
__declspec(dllexport) BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD, PSP_DEVINFO_DATA) {
    return Fail(SetOf(handle) == nullptr ? ERROR_INVALID_HANDLE : ERROR_NO_MORE_ITEMS);
}

__declspec(dllexport) BOOL WINAPI SetupDiGetDevicePropertyW(HDEVINFO handle, PSP_DEVINFO_DATA, const DEVPROPKEY*,
                                                            DEVPROPTYPE*, PBYTE, DWORD, PDWORD, DWORD) {
    return Fail(SetOf(handle) == nullptr ? ERROR_INVALID_HANDLE : ERROR_NO_SUCH_DEVINST);
}

BOOL WINAPI DllEntry(HINSTANCE, DWORD, LPVOID) { return TRUE; }

}  // extern "C"
