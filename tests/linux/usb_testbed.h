// Emulated USB devices for real libusb: a umockdev testbed whose cards answer
// from the emulator's card model (emulator/cards/cards.h). Each device is a sysfs
// entry at a port (as sysfs names it: 1-2, 1-3.1) with a usbfs node whose
// ioctls (the URBs libusb submits and reaps) go to the model. A restart the
// model goes through removes the device and, after the model's delay, adds
// it back at the same port under the next free address; the old node stays
// and fails every request with ENODEV, as a real unplugged device's does.
//
// The program under test must run with umockdev's preload library
// (umockdev-wrapper); the testbed sets UMOCKDEV_DIR for the process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/cards/cards.h"

namespace linux_test {

class UsbTestbed {
  public:
    // With the bus's root hub (1d6b:0002) at address 1.
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // A card at `port` (its hub, if any, added first), with the cards' ids.
    // Restarts take 200 ms unless changed.
    size_t AddCard(const std::string& port, const emulator::CardIdentity& identity);
    // Any other device: it stalls every request it is sent.
    size_t AddDevice(const std::string& port, uint16_t vendorId, uint16_t productId);

    // Under the testbed's lock, safe while the program under test talks to the card.
    void ChangeCard(size_t card, const std::function<void(emulator::CardModel&)>& change);
    emulator::CardModel CardState(size_t card);

    // How long the cards take for each request, by its name as Requests
    // gives it ("switch" for either switch): its URB is reaped only then.
    void SetLatencies(const std::map<std::string, int>& latencies);

    // The device node loses every access right, as a node no udev rule opened up.
    void DenyAccess(size_t device);

    // From now on (while `losing`), a card's restart reaches no program's
    // hotplug monitor: the uevents for its leaving and its return are lost,
    // as on a system whose event queue overflowed.
    void LoseHotplugEvents(bool losing);

    // From now on, the testbed publishes what each usbfs node would tell
    // poll() (tests/linux/usbfs_readiness.h), for libmv_usbfs_readiness.so
    // in the program under test: for a benchmark whose figures must not be
    // the spinning of an event loop on nodes that are always ready.
    void ShareUsbfsReadiness();

    // The device's address now (it changes at each restart), once its sysfs
    // entry is there; 0 while it is away.
    uint32_t Address(size_t device);
    // Every request the device was sent, in order: claim, release, identity,
    // switch1, switch2, start, block, other; "!" after one that failed.
    std::vector<std::string> Requests(size_t device);

    struct State;

  private:
    std::unique_ptr<State> state;
};

// What a card's trace events say it was asked, in Requests()'s words: the
// claims and requests that reached the card. Opens are the host's own, and
// what was answered deviceGone (a release of a card that has restarted)
// found no card to reach, so neither is in it.
std::vector<std::string> AskedInTrace(const std::vector<emulator::TraceEvent>& events);

}  // namespace linux_test
