// The SetupAPI and WinUSB seam over the real calls; nothing more than the call.
#include "platform/usb.h"
#include "platform/win32/seam_constants.h"

// The seam's constants, checked against Win32's (seam_constants.h).
// clang-format off
#define MV_USB_CONSTANTS(X) \
    X(DIGCF_PRESENT) \
    X(DIGCF_DEVICEINTERFACE) \
    X(PIPE_TRANSFER_TIMEOUT)
// clang-format on

MV_CAPTURE_SEAM_VALUES(MV_USB_CONSTANTS)

#include <windows.h>
// windows.h first: these need its types.
#include <setupapi.h>
#include <winusb.h>

#include <cstddef>

MV_CHECK_WIN32_VALUES(MV_USB_CONSTANTS, "a SetupAPI or WinUSB constant differs from its Win32 value")

namespace platform {

// Native below only casts the pointer, so Win32 reads the caller's Guid in place. The size of 16
// and data4 at offset 8 (4 + 2 + 2) pin the layout.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(offsetof(Guid, data4) == offsetof(GUID, Data4));

// Win32 writes its answer straight into the caller's structure, so each field must lie where
// setupapi.h has it. The last field is pointer-sized, which makes the whole 32 bytes in a 64-bit
// build and 28 in a 32-bit one.
static_assert(sizeof(DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA));
static_assert(offsetof(DeviceInterfaceData, interfaceClassGuid) ==
              offsetof(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid));
static_assert(offsetof(DeviceInterfaceData, flags) == offsetof(SP_DEVICE_INTERFACE_DATA, Flags));
static_assert(offsetof(DeviceInterfaceData, reserved) == offsetof(SP_DEVICE_INTERFACE_DATA, Reserved));

// The fixed size and the path's offset are two different numbers: in a 64-bit build the structure
// is padded to 8 bytes, yet the path starts at 4, right after cbSize. Win32 expects the fixed size
// in cbSize, not the size of the whole buffer.
static_assert(DeviceInterfaceDetailFixedSize == sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
static_assert(DeviceInterfaceDetailPathOffset == offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath));

static_assert(sizeof(SetupPacket) == sizeof(WINUSB_SETUP_PACKET));
static_assert(offsetof(SetupPacket, request) == offsetof(WINUSB_SETUP_PACKET, Request));
static_assert(offsetof(SetupPacket, value) == offsetof(WINUSB_SETUP_PACKET, Value));
static_assert(offsetof(SetupPacket, index) == offsetof(WINUSB_SETUP_PACKET, Index));
static_assert(offsetof(SetupPacket, length) == offsetof(WINUSB_SETUP_PACKET, Length));

namespace {
// Both overloads change only the pointer's type; null stays null and nothing is copied.
const GUID* Native(const Guid* guid) { return reinterpret_cast<const GUID*>(guid); }
SP_DEVICE_INTERFACE_DATA* Native(DeviceInterfaceData* data) {
    return reinterpret_cast<SP_DEVICE_INTERFACE_DATA*>(data);
}
}  // namespace

// Failure comes back as INVALID_HANDLE_VALUE, not as null, and is passed on unchanged.
Handle SetupDiGetClassDevsW(const Guid* classGuid, const char16_t* enumerator, Handle parentWindow, uint32_t flags) {
    return ::SetupDiGetClassDevsW(Native(classGuid), reinterpret_cast<PCWSTR>(enumerator),
                                  static_cast<HWND>(parentWindow), flags);
}

// Callers count memberIndex up from 0 until the result is false. Win32 wants cbSize set in the
// output structure before the call.
bool SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, void* deviceInfoData, const Guid* interfaceClassGuid,
                                 uint32_t memberIndex, DeviceInterfaceData* deviceInterfaceData) {
    return ::SetupDiEnumDeviceInterfaces(deviceInfoSet, static_cast<PSP_DEVINFO_DATA>(deviceInfoData),
                                         Native(interfaceClassGuid), memberIndex, Native(deviceInterfaceData)) != FALSE;
}

bool SetupDiGetDeviceInterfaceDetailW(Handle deviceInfoSet, DeviceInterfaceData* deviceInterfaceData,
                                      DeviceInterfaceDetailData* detail, uint32_t detailSize, uint32_t* requiredSize,
                                      void* deviceInfoData) {
    // DWORD is unsigned long, a different type from uint32_t though equally wide, so a local takes
    // the answer instead of a cast pointer.
    DWORD required = 0;
    BOOL ok = ::SetupDiGetDeviceInterfaceDetailW(
        deviceInfoSet, Native(deviceInterfaceData), reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(detail),
        detailSize, requiredSize != nullptr ? &required : nullptr, static_cast<PSP_DEVINFO_DATA>(deviceInfoData));
    // Copied on failure too: the usual first call passes no buffer and size 0, fails with
    // ERROR_INSUFFICIENT_BUFFER, and is made just to learn this size.
    if (requiredSize != nullptr) *requiredSize = required;
    return ok != FALSE;
}

bool SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) {
    return ::SetupDiDestroyDeviceInfoList(deviceInfoSet) != FALSE;
}

// On success the new handle is written through interfaceHandle; it is released with WinUsb_Free,
// which leaves deviceHandle open for its owner to close.
bool WinUsb_Initialize(Handle deviceHandle, Handle* interfaceHandle) {
    return ::WinUsb_Initialize(deviceHandle, reinterpret_cast<PWINUSB_INTERFACE_HANDLE>(interfaceHandle)) != FALSE;
}

bool WinUsb_Free(Handle interfaceHandle) { return ::WinUsb_Free(interfaceHandle) != FALSE; }

bool WinUsb_ControlTransfer(Handle interfaceHandle, SetupPacket setupPacket, uint8_t* buffer, uint32_t bufferLength,
                            uint32_t* lengthTransferred, Overlapped* overlapped) {
    // Win32 takes the packet by value, and two distinct structure types do not convert, so it is
    // rebuilt field by field.
    WINUSB_SETUP_PACKET packet;
    packet.RequestType = setupPacket.requestType;
    packet.Request = setupPacket.request;
    packet.Value = setupPacket.value;
    packet.Index = setupPacket.index;
    packet.Length = setupPacket.length;
    // Starts from the caller's value, so a call that writes no count hands the same number back.
    ULONG transferred = lengthTransferred != nullptr ? *lengthTransferred : 0;
    BOOL ok = ::WinUsb_ControlTransfer(interfaceHandle, packet, buffer, bufferLength,
                                       lengthTransferred != nullptr ? &transferred : nullptr,
                                       reinterpret_cast<LPOVERLAPPED>(overlapped));
    if (lengthTransferred != nullptr) *lengthTransferred = transferred;
    // An overlapped transfer still under way also gives false; GetLastError then says
    // ERROR_IO_PENDING.
    return ok != FALSE;
}

// valueLength must fit the policy: PIPE_TRANSFER_TIMEOUT takes a 4-byte count of milliseconds.
// Pipe 0 is the default control pipe.
bool WinUsb_SetPipePolicy(Handle interfaceHandle, uint8_t pipeId, uint32_t policyType, uint32_t valueLength,
                          void* value) {
    return ::WinUsb_SetPipePolicy(interfaceHandle, pipeId, policyType, valueLength, value) != FALSE;
}

}  // namespace platform
