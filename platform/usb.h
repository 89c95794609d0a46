// What the Win32 card port (platform/winusb/) needs of SetupAPI and WinUSB:
// the present device interfaces of a class, each interface's path, and a
// WinUSB handle over an opened device file for control transfers and the
// pipe's timeout. The structures are the ones these calls pass, laid out as
// the system's so that they go through unchanged; SetupPacket is the card
// port's own (platform/card_port.h). Every call is synchronous, keeps no
// pointer past its return, and reports failure in its result with the error
// number for GetLastError; the port turns that number into an ErrorCode.
// Opening and closing the device file is CreateFileW and CloseHandle
// (platform/kernel.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/card_port.h"
#include "platform/handles.h"
#include "platform/kernel.h"

// The constants keep the platform's spelling, which <windows.h> makes macros
// of: a file that needs both includes this header first, and its own file
// in platform/win32/ checks each value against Win32's (seam_constants.h).

namespace platform {

// Same layout as GUID.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}: every USB device exposes this interface.
constexpr Guid GUID_DEVINTERFACE_USB_DEVICE{
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// SetupDiGetClassDevsW flags.
enum : uint32_t {
    DIGCF_PRESENT = 0x02,
    DIGCF_DEVICEINTERFACE = 0x10,
};

// Same layout as SP_DEVICE_INTERFACE_DATA (28 bytes on 32-bit, 32 on 64-bit).
struct DeviceInterfaceData {
    uint32_t cbSize;
    Guid interfaceClassGuid;
    uint32_t flags;
    uintptr_t reserved;
};

// The head of SP_DEVICE_INTERFACE_DETAIL_DATA_W; the path runs on past the
// declared unit, as far as the caller's buffer goes.
struct DeviceInterfaceDetailData {
    uint32_t cbSize;
    char16_t devicePath[1];
};
constexpr size_t DeviceInterfaceDetailPathOffset = offsetof(DeviceInterfaceDetailData, devicePath);

// What cbSize must hold: sizeof the platform's structure, which 32-bit
// Windows packs to 6 bytes and 64-bit Windows pads to 8.
constexpr uint32_t DeviceInterfaceDetailFixedSize = sizeof(void*) == 8 ? 8 : 6;

// WinUsb_SetPipePolicy policy types.
enum : uint32_t {
    PIPE_TRANSFER_TIMEOUT = 3,
};

Handle SetupDiGetClassDevsW(const Guid* classGuid, const char16_t* enumerator, Handle parentWindow, uint32_t flags);
bool SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, void* deviceInfoData, const Guid* interfaceClassGuid,
                                 uint32_t memberIndex, DeviceInterfaceData* deviceInterfaceData);
bool SetupDiGetDeviceInterfaceDetailW(Handle deviceInfoSet, DeviceInterfaceData* deviceInterfaceData,
                                      DeviceInterfaceDetailData* detail, uint32_t detailSize, uint32_t* requiredSize,
                                      void* deviceInfoData);
bool SetupDiDestroyDeviceInfoList(Handle deviceInfoSet);

bool WinUsb_Initialize(Handle deviceHandle, Handle* interfaceHandle);
bool WinUsb_Free(Handle interfaceHandle);
bool WinUsb_ControlTransfer(Handle interfaceHandle, SetupPacket setupPacket, uint8_t* buffer, uint32_t bufferLength,
                            uint32_t* lengthTransferred, Overlapped* overlapped);
bool WinUsb_SetPipePolicy(Handle interfaceHandle, uint8_t pipeId, uint32_t policyType, uint32_t valueLength,
                          void* value);

}  // namespace platform
