// Emulated WinUSB: interface handles over the device files of cards, and
// synchronous control transfers answered by the card model.
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "emulator/usb/devices.h"
#include "platform/usb.h"

namespace platform {

using emulator::Call;
using emulator::CardModel;
using emulator::Record;
using emulator::internal::Guard;
using emulator::internal::StateMutex;
using emulator::usb_internal::AppendBytes;
using emulator::usb_internal::DeviceFile;
using emulator::internal::FailCall;
using emulator::usb_internal::NowMs;
using emulator::usb_internal::TheRegistry;
using emulator::usb_internal::WinUsbInterface;

namespace {

constexpr uint32_t ERROR_NOT_SUPPORTED = 50;

// Outside the state lock, so that each card keeps only its own caller waiting.
void WaitAsTheCardWould(const char* function, uint8_t request) {
    // Read once into a local, so the null test and the call use the same function even if another
    // thread clears the setting in between. The wait is real time, not the virtual clock.
    emulator::CallLatency latency = emulator::usb_internal::TheCallLatency().load();
    if (latency == nullptr) return;
    uint32_t milliseconds = latency(function, request);
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The device must have a card, as there is no check here. WinUsb_Initialize refuses devices
// without one, and SwapCard puts another card in place rather than none, so an interface's device
// keeps having one.
CardModel& CardOf(emulator::DeviceId device) { return *TheRegistry().devices[device].card; }

// The eight bytes follow the order of a USB setup packet, with 16-bit fields low byte first: a
// value of 0x0302 is logged as 02 03.
std::vector<uint8_t> SetupBytes(const SetupPacket& setup) {
    return {setup.requestType,
            setup.request,
            static_cast<uint8_t>(setup.value),
            static_cast<uint8_t>(setup.value >> 8),
            static_cast<uint8_t>(setup.index),
            static_cast<uint8_t>(setup.index >> 8),
            static_cast<uint8_t>(setup.length),
            static_cast<uint8_t>(setup.length >> 8)};
}

}  // namespace

// Turns an open device file into an interface handle. The interface copies the file's device and
// generation, so later transfers are judged by the card that was there at open, not by whichever
// is there now.
bool WinUsb_Initialize(Handle deviceHandle, Handle* interfaceHandle) {
    WaitAsTheCardWould("WinUsb_Initialize", 0);
    Guard guard(StateMutex());
    Call call{"WinUsb_Initialize", {}, {}, reinterpret_cast<uintptr_t>(deviceHandle), 0, true, 0};
    auto file = emulator::internal::FindHandleAs<DeviceFile>(deviceHandle);
    if (!file) return FailCall(call, ERROR_INVALID_HANDLE);
    if (interfaceHandle == nullptr) return FailCall(call, ERROR_INVALID_PARAMETER);
    if (!TheRegistry().devices[file->device].card) return FailCall(call, ERROR_NOT_SUPPORTED);  // no WinUSB driver

    CardModel::Outcome outcome = CardOf(file->device).Initialise(NowMs(), file->generation);
    // The outcome has two flags. If the card did not act, no handle is made. If it acted but is
    // not ok, the handle is made and stored for the caller and the call still reports failure
    // further down, so that handle also has to be freed.
    if (!outcome.acted) return FailCall(call, outcome.error);
    auto usb = std::make_shared<WinUsbInterface>();
    usb->device = file->device;
    usb->generation = file->generation;
    usb->file = file;
    // Undone when the interface closes. While it is above 0, closing the device file counts as a
    // release-order violation.
    ++file->winUsbHandles;
    *interfaceHandle = emulator::internal::AddHandle(usb);
    // Set before the failure check, so the record names the new handle even when the call reports
    // an error.
    call.value = reinterpret_cast<uintptr_t>(*interfaceHandle);
    if (!outcome.ok) return FailCall(call, outcome.error);
    Record(std::move(call));
    return true;
}

bool WinUsb_Free(Handle interfaceHandle) {
    WaitAsTheCardWould("WinUsb_Free", 0);
    Guard guard(StateMutex());
    Call call{"WinUsb_Free", {}, {}, reinterpret_cast<uintptr_t>(interfaceHandle), 0, true, 0};
    auto usb = emulator::internal::FindHandleAs<WinUsbInterface>(interfaceHandle);
    if (!usb) return FailCall(call, ERROR_INVALID_HANDLE);
    // Must come before the removal, because WinUsbInterface::Close counts a violation when it
    // finds this flag still false.
    usb->freed = true;
    emulator::internal::RemoveHandle(interfaceHandle);
    Record(std::move(call));
    return true;
}

// Runs one control transfer on the card. Checks come first, then the card model gets the packet,
// then data and count go back to the caller and into the log.
bool WinUsb_ControlTransfer(Handle interfaceHandle, SetupPacket setupPacket, uint8_t* buffer, uint32_t bufferLength,
                            uint32_t* lengthTransferred, Overlapped* overlapped) {
    WaitAsTheCardWould("WinUsb_ControlTransfer", setupPacket.request);
    Guard guard(StateMutex());
    Call call{"WinUsb_ControlTransfer",
              {},
              SetupBytes(setupPacket),
              reinterpret_cast<uintptr_t>(interfaceHandle),
              0,
              true,
              0};
    // Cleared before any check, so a call refused early leaves 0 and not a stale count.
    if (lengthTransferred != nullptr) *lengthTransferred = 0;
    auto usb = emulator::internal::FindHandleAs<WinUsbInterface>(interfaceHandle);
    if (!usb) return FailCall(call, ERROR_INVALID_HANDLE);
    if (overlapped != nullptr) return FailCall(call, ERROR_NOT_SUPPORTED);  // synchronous transfers only
    if (buffer == nullptr && bufferLength != 0) return FailCall(call, ERROR_INVALID_PARAMETER);

    // The top bit of requestType gives the direction: 0xC0 reads from the device, 0x40 writes to
    // it.
    bool in = (setupPacket.requestType & 0x80) != 0;
    // The data stage is limited by both the packet and the buffer. A packet length of 64 with a
    // buffer of 16 gives 16.
    uint32_t stage = buffer == nullptr ? 0 : std::min<uint32_t>(setupPacket.length, bufferLength);
    // Outgoing data is logged before the card answers, so the record shows what was sent even if
    // the transfer fails.
    if (!in) AppendBytes(call.bytes, buffer, stage);

    CardModel::Outcome outcome =
        CardOf(usb->device).Transfer(NowMs(), usb->generation, setupPacket, in ? nullptr : buffer, stage);
    uint32_t moved = 0;
    if (in) {
        // The copy writes as many bytes as the card returned, so the card model must keep dataIn
        // within the stage it was given.
        std::copy(outcome.dataIn.begin(), outcome.dataIn.end(), buffer);
        AppendBytes(call.bytes, outcome.dataIn.data(), outcome.dataIn.size());
        moved = static_cast<uint32_t>(outcome.dataIn.size());
    } else if (outcome.acted) {
        // An outgoing transfer counts whole or not at all. A card that acted and then failed still
        // reports the full stage as moved, along with the error.
        moved = stage;
    }
    if (lengthTransferred != nullptr) *lengthTransferred = moved;
    call.value = moved;
    if (!outcome.ok) return FailCall(call, outcome.error);
    Record(std::move(call));
    return true;
}

bool WinUsb_SetPipePolicy(Handle interfaceHandle, uint8_t pipeId, uint32_t policyType, uint32_t valueLength,
                          void* value) {
    WaitAsTheCardWould("WinUsb_SetPipePolicy", 0);
    Guard guard(StateMutex());
    Call call{"WinUsb_SetPipePolicy", {}, {pipeId}, reinterpret_cast<uintptr_t>(interfaceHandle), policyType, true, 0};
    // Logged before validation, so refused calls show their value too. The card model is not given
    // the policy or its value, so the record is the only place they are kept.
    if (value != nullptr) AppendBytes(call.bytes, value, valueLength);
    auto usb = emulator::internal::FindHandleAs<WinUsbInterface>(interfaceHandle);
    if (!usb) return FailCall(call, ERROR_INVALID_HANDLE);
    // A null value is accepted only with length 0, and never for the timeout, which has to be
    // exactly 4 bytes long.
    if ((value == nullptr && valueLength != 0) || (policyType == PIPE_TRANSFER_TIMEOUT && valueLength != 4)) {
        return FailCall(call, ERROR_INVALID_PARAMETER);
    }
    CardModel::Outcome outcome = CardOf(usb->device).SetPipePolicy(NowMs(), usb->generation);
    if (!outcome.ok) return FailCall(call, outcome.error);
    Record(std::move(call));
    return true;
}

}  // namespace platform
