// What a usbfs node tells poll(), shared by the testbed with the program
// under test. umockdev's emulated node is a plain file, which poll() always
// finds ready, so libusb's event loop reaps every open device over and over,
// each reap a round trip to the testbed's one ioctl thread: with many cards
// open, each card's answers are reaped tens of milliseconds late, a cost of
// the testbed that real usbfs (ready only when a request has completed)
// does not have. The testbed can publish, for each device address, when the
// node's next request may be reaped and whether its device has left
// (UsbTestbed::ShareUsbfsReadiness); libmv_usbfs_readiness.so, preloaded into
// the program, then answers poll() for the nodes as usbfs would
// (tests/linux/usbfs_readiness.cpp).
#pragma once

#include <cstdint>

namespace linux_test {

// The table's file, in the testbed's root folder (UMOCKDEV_DIR).
constexpr const char* UsbfsReadinessFile = "usbfs-readiness";
// One slot for each device address, the index.
constexpr uint32_t UsbfsReadinessSlots = 1024;

struct UsbfsReadiness {
    // CLOCK_MONOTONIC, in ns: when the node's first waiting request may be
    // reaped; 0 while none waits. Read and written atomically.
    int64_t readyAtNs;
    // Not 0 once the node's device has left: usbfs then reports a hang-up
    // (once no request waits).
    int32_t gone;
    int32_t unused;
};

}  // namespace linux_test
