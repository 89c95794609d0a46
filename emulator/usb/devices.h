// The emulated USB devices: the plumbing shared by the emulated SetupAPI
// (setupapi.cpp), WinUSB (winusb.cpp) and device files (devices.cpp), over
// the card model of emulator/cards/. Tests reach it through
// emulator/cards/cards.h. Everything here is used under
// internal::StateMutex().
//
// It models one device interface class with paths in plug order, device
// information sets with SetupAPI's buffer rules, device files opened and
// closed, WinUSB sessions on them and synchronous control transfers on the
// default pipe. Left out: other interface classes and device properties,
// asynchronous I/O, pipes other than the default one, and the access and
// sharing modes of device files (a card opens for whoever asks, unless a
// fault says otherwise).
#pragma once

#include <atomic>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/cards/cards.h"
#include "emulator/internal.h"

namespace emulator::usb_internal {

struct Device {
    std::u16string path;
    bool plugged = true;
    std::shared_ptr<CardModel> card;  // none: some other USB device
};

struct Registry {
    std::vector<Device> devices;  // in enumeration order
    std::optional<Fault> classDevsFault;
    std::map<uint32_t, Fault> enumerationFaults;  // by member index
    std::map<uint32_t, Fault> detailFaults;
    size_t releaseOrderViolations = 0;
};

Registry& TheRegistry();
std::atomic<CallLatency>& TheCallLatency();
int64_t NowMs();  // the virtual clock, as the card model counts time
bool Present(Device& device, int64_t nowMs);

// Appends raw bytes to a call record (written out by hand: GCC 12 at -O3 warns
// falsely about vector::insert of a few bytes).
inline void AppendBytes(std::vector<uint8_t>& bytes, const void* data, size_t count) {
    size_t at = bytes.size();
    bytes.resize(at + count);
    if (count != 0) std::memcpy(bytes.data() + at, data, count);
}

// A device information set: the devices present when it was made.
struct DeviceSet : internal::Object {
    std::vector<DeviceId> members;
    const char* Kind() const override { return "device information set"; }
};

struct DeviceFile : internal::Object {
    DeviceId device = 0;
    uint32_t generation = 0;  // the card's, at open
    int winUsbHandles = 0;    // made from this file and not yet freed
    const char* Kind() const override { return "device"; }
    void Close() override;
};

struct WinUsbInterface : internal::Object {
    DeviceId device = 0;
    uint32_t generation = 0;
    std::shared_ptr<DeviceFile> file;
    bool freed = false;  // released by WinUsb_Free, not CloseHandle
    const char* Kind() const override { return "winusb"; }
    void Close() override;
};

}  // namespace emulator::usb_internal
