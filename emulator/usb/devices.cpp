// The emulated devices: the registry of paths and cards, its reset, and the
// card side of CreateFileW.
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "emulator/cards/card_wire.h"
#include "emulator/usb/devices.h"
#include "platform/kernel.h"

namespace emulator {

using internal::Guard;
using internal::StateMutex;

namespace usb_internal {

// The registry is built on the first call, so initialisers that run before main can use it
// whatever order they run in. The reference is handed out without a lock, so the caller must
// already hold the state lock.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// CounterFrequency / 1000 is the number of ticks in a millisecond, and the division rounds down.
// At a frequency of 10,000,000 that is 10,000 ticks, so 25,000 ticks give 2 ms.
int64_t NowMs() { return NowTicks() / (CounterFrequency / 1000); }

// An unplugged device is absent without its card being asked. A device without a card is present
// whenever it is plugged in.
bool Present(Device& device, int64_t nowMs) { return device.plugged && (!device.card || device.card->Present(nowMs)); }

// Closing the file while WinUSB handles made from it are still open is only counted, and the close
// still goes through. The expected order is WinUsb_Free first, then the close of the device file.
void DeviceFile::Close() {
    Guard guard(StateMutex());
    if (winUsbHandles > 0) ++TheRegistry().releaseOrderViolations;
}

// WinUsb_Free sets freed before it removes the handle, so a close that arrives with freed still
// false came by another route and is counted. The decrement undoes the increment of
// WinUsb_Initialize in both cases. The shared pointer keeps the file object alive for it even when
// the file's own handle is already closed.
void WinUsbInterface::Close() {
    Guard guard(StateMutex());
    if (!freed) ++TheRegistry().releaseOrderViolations;
    --file->winUsbHandles;
}

namespace {

// The first device with the path decides the result, present or not, so a second one registered
// under the same path is never reached. An unknown path leaves claimed false.
internal::DeviceOpenResult OpenDevice(const std::u16string& path) {
    Guard guard(StateMutex());
    internal::DeviceOpenResult result;
    Registry& registry = TheRegistry();
    for (DeviceId id = 0; id < registry.devices.size(); ++id) {
        Device& device = registry.devices[id];
        // Compared as memory: the string's own comparison is shared with the
        // fuzz targets' code and traced there, unit by unit, on every open.
        if (device.path.size() != path.size() ||
            std::memcmp(device.path.data(), path.data(), path.size() * sizeof(char16_t)) != 0)
            continue;
        // Set before the presence check, so that a known path whose device is gone fails with
        // ERROR_FILE_NOT_FOUND instead of looking like a path nobody owns.
        result.claimed = true;
        int64_t now = NowMs();
        if (!Present(device, now)) {
            result.error = platform::ERROR_FILE_NOT_FOUND;
            return result;
        }
        auto file = std::make_shared<DeviceFile>();
        file->device = id;
        if (device.card) {
            CardModel::Outcome outcome = device.card->Open(now);
            if (!outcome.ok) {
                result.error = outcome.error;
                return result;
            }
            // The generation is fixed at open and handed to the card model with later WinUSB
            // calls, which ties the file to the card that was in place then. Without a card it
            // stays 0.
            file->generation = device.card->generation;
        }
        result.object = file;
        return result;
    }
    return result;
}

// The value is unused. Its initialiser runs at start-up and hooks this registry into Reset and
// into the opening of devices.
const int registered = [] {
    OnReset([] {
        Guard guard(StateMutex());
        // Devices, faults and the violation count all go at once, and ids start from 0 again, so a
        // DeviceId kept from before a reset must not be used after it.
        TheRegistry() = Registry{};
        TheCallLatency().store(nullptr);
    });
    internal::SetDeviceOpener(
        [](const std::u16string& path, uint32_t, uint32_t, uint32_t, uint32_t) { return OpenDevice(path); });
    return 0;
}();

}  // namespace
}  // namespace usb_internal

using usb_internal::TheRegistry;

// Atomic because the WinUSB calls read it before they take the state lock.
std::atomic<CallLatency>& usb_internal::TheCallLatency() {
    static std::atomic<CallLatency> latency{nullptr};
    return latency;
}

void SetCallLatency(CallLatency latency) { usb_internal::TheCallLatency().store(latency); }

namespace {

// The id is the index in the vector. Unplugging only clears a flag and never erases the entry, so
// ids stay valid until Reset.
DeviceId Add(const std::u16string& path, std::shared_ptr<CardModel> card) {
    Guard guard(StateMutex());
    auto& devices = TheRegistry().devices;
    devices.push_back(usb_internal::Device{path, true, std::move(card)});
    return devices.size() - 1;
}

// The reference points into a vector that Add may reallocate, so use it only while the state lock
// is still held.
usb_internal::Device& DeviceAt(DeviceId id) {
    auto& devices = TheRegistry().devices;
    if (id >= devices.size()) throw std::out_of_range("no such emulated device");
    return devices[id];
}

CardModel& CardAt(DeviceId id) {
    usb_internal::Device& device = DeviceAt(id);
    if (!device.card) throw std::invalid_argument("the emulated device is not a card");
    return *device.card;
}

}  // namespace

std::u16string UsbPath(uint16_t vendorId, uint16_t productId, const std::u16string& instance) {
    // Made in one string of the full size: the fuzz targets make thousands of paths a second.
    const std::string before = InterfaceNameBefore(vendorId, productId);
    const std::string_view after = InterfaceNameAfter;
    std::u16string path;
    // The 4 is the length of the prefix on the next line, whose eight escaped characters stand for
    // four.
    path.reserve(4 + before.size() + instance.size() + after.size());
    path += u"\\\\?\\";
    path.append(before.begin(), before.end());
    path += instance;
    path.append(after.begin(), after.end());
    return path;
}

std::u16string CardPath(const std::u16string& instance) { return UsbPath(ModelVendorId, ModelProductId, instance); }

DeviceId AddCard(const std::u16string& path, const CardIdentity& identity) {
    auto card = std::make_shared<CardModel>();
    card->identity = identity;
    return Add(path, std::move(card));
}

DeviceId AddDevice(const std::u16string& path) { return Add(path, nullptr); }

// The callback runs under the state lock, so no emulated call sees the card half changed.
void ChangeCard(DeviceId card, const std::function<void(CardModel&)>& change) {
    Guard guard(StateMutex());
    change(CardAt(card));
}

CardModel CardState(DeviceId card) {
    Guard guard(StateMutex());
    CardModel& model = CardAt(card);
    model.Present(usb_internal::NowMs());  // a restart that is over shows as over
    return model;
}

void Unplug(DeviceId id) {
    Guard guard(StateMutex());
    usb_internal::Device& device = DeviceAt(id);
    device.plugged = false;
    if (device.card) device.card->Disconnect();
}

void Plug(DeviceId id) {
    Guard guard(StateMutex());
    usb_internal::Device& device = DeviceAt(id);
    device.plugged = true;
    if (device.card) device.card->Reconnect();
}

// The path, the id and the plugged flag stay as they were. If the old card had generation 3 the
// newcomer gets 4, while files opened earlier still carry 3.
void SwapCard(DeviceId id, const CardIdentity& newcomer) {
    Guard guard(StateMutex());
    usb_internal::Device& device = DeviceAt(id);
    if (!device.card) throw std::invalid_argument("the emulated device is not a card");
    auto card = std::make_shared<CardModel>();
    card->identity = newcomer;
    // Handles opened on the card that left must not reach the newcomer.
    card->generation = device.card->generation + 1;
    device.card = std::move(card);
}

void SetClassDevsFault(std::optional<Fault> fault) {
    Guard guard(StateMutex());
    TheRegistry().classDevsFault = fault;
}

// The index is a position in a device set, not a DeviceId. With device 0 left out of the set,
// index 0 means device 1. Setting a fault again for the same index replaces the earlier one.
void SetEnumerationFault(uint32_t memberIndex, Fault fault) {
    Guard guard(StateMutex());
    TheRegistry().enumerationFaults[memberIndex] = fault;
}

void SetDetailFault(uint32_t memberIndex, Fault fault) {
    Guard guard(StateMutex());
    TheRegistry().detailFaults[memberIndex] = fault;
}

size_t ReleaseOrderViolations() {
    Guard guard(StateMutex());
    return TheRegistry().releaseOrderViolations;
}

}  // namespace emulator
