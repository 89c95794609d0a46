/*
 * Runs emulated USB devices on a umockdev testbed and answers their usbfs ioctls from the card
 * models. A device is added in two steps: its address, node and record are decided under the
 * state's mutex, then the testbed is changed without it. A follower thread compares the cards with
 * the testbed every few milliseconds and unplugs or replugs those that restarted. A submitted URB
 * is put to the model at once and its result queued on the node, where a later reap finds it once
 * its latency has passed. The test's thread, the follower and the ioctl handler share the devices,
 * nodes and latencies through that one mutex.
 */
#include "tests/linux/usb_testbed.h"

#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "emulator/cards/card_wire.h"
#include "tests/linux/usbfs_readiness.h"

namespace linux_test {

namespace {

// Win32 codes as the card model's outcomes carry them; ErrnoOf turns them into errno values.
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_SEM_TIMEOUT = 121;
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

// A completed URB waiting to be reaped: the client's URB and buffer as
// resolved at its submission, and what to write into them.
struct Completion {
    // Both are references this entry owns. They are dropped when the URB is reaped, or in the
    // testbed's destructor if it never was.
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;
    // As usbfs writes it into the URB: 0 or a negative errno.
    int status = 0;
    std::vector<uint8_t> dataIn;
    // Data bytes alone, without the 8 bytes of the setup packet.
    int actualLength = 0;
    int64_t readyAtMs = 0;  // reaped from then on: the card's time for the request
};

struct Node;

// An entry's index in State::devices is the handle the tests hold. Entries are not removed, so an
// index stays good over restarts, but a reference to one does not outlive the lock, since adding a
// device may move them all.
struct Device {
    std::string port;     // 1-2, 1-3.1
    std::string sysPath;  // /sys/devices/usb1/1-2
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool hub = false;
    std::unique_ptr<emulator::CardModel> card;  // none: not a card
    bool inTestbed = false;
    // Given out by PreparePlug before the sysfs entry exists; 0 while the device is away.
    uint32_t address = 0;
    uint32_t shownAddress = 0;    // the address once its sysfs entry is there, 0 from when it starts to leave
    uint32_t plugGeneration = 0;  // the card's generation when it was last plugged in
    // Kept over restarts, so that the node made at each return is closed too.
    bool denied = false;
    std::vector<std::string> requests;
};

// One usbfs node, for one address of one device: it answers for the card as
// long as the card has not restarted or left since the node was made.
struct Node {
    UsbTestbed::State* state = nullptr;
    // An index and not a pointer, because the vector of devices may reallocate.
    size_t device = 0;
    uint32_t address = 0;
    uint32_t generation = 0;
    UMockdevIoctlBase* handler = nullptr;
    // Reaped strictly from the front: a slow request holds back those submitted after it, even
    // when they are ready.
    std::deque<Completion> completed;
};

// Four lower-case digits with leading zeros: 0x5E3 gives "05e3".
std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// The device descriptor, then one configuration with one vendor interface
// and no endpoints but the control pipe: all the cards use.
std::string Descriptors(uint16_t vendorId, uint16_t productId, bool hub) {
    // Descriptors hold 16-bit values low byte first, so the bytes are swapped before printing:
    // 0x1234 becomes 0x123412, which the cast cuts to 0x3412, printed as "3412".
    std::string ids = Hex4(static_cast<uint16_t>(vendorId << 8 | vendorId >> 8)) +
                      Hex4(static_cast<uint16_t>(productId << 8 | productId >> 8));
    std::string deviceClass = hub ? "09" : "00";
    std::string interfaceClass = hub ? "09" : "ff";
    return "12010002" + deviceClass + "000040" + ids + "0001000000" + "01" + "09021200010100803209040000" + "00" +
           interfaceClass + "000000";
}

// Used as it is for a failed claim and negated for a URB's status. ENODEV has a further effect in
// HandleIoctl: it fails the submission itself instead of completing the URB.
int ErrnoOf(uint32_t win32) {
    switch (win32) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
            return ENODEV;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_SEM_TIMEOUT:
            return ETIMEDOUT;
        case ERROR_GEN_FAILURE:
            return EPIPE;  // a stall
        case 170:          // ERROR_BUSY: another program holds the interface
            return EBUSY;
        default:
            return EPROTO;
    }
}

// The card's own word for the request (emulator/cards/card_wire.h), a switch
// with the mode it asks for; "other" for a request no card knows.
std::string RequestName(const platform::SetupPacket& setup) {
    // A switch request with value 2 gives "switch2". The latencies are looked up by the plain
    // kind, so one entry serves both modes.
    const std::string kind = emulator::ModelRequestKind(setup.request);
    if (setup.request == emulator::ModelSwitchModeRequest) return kind + std::to_string(setup.value);
    return kind == "request" ? "other" : kind;
}

}  // namespace

struct Plugging;

// The mutex guards the devices, nodes, addresses, latencies and the readiness pointer. The two
// atomics are read by the follower without it; the testbed and root are set before the follower
// starts and not changed while it runs.
struct UsbTestbed::State {
    std::mutex mutex;
    UMockdevTestbed* testbed = nullptr;
    std::string root;
    std::vector<Device> devices;
    // Nodes of devices that left are kept until the testbed ends: a client may still have one
    // open, and the signal handler holds a plain pointer to it.
    std::vector<std::unique_ptr<Node>> nodes;
    // Addresses are not reused, so a node that has gone cannot be mistaken for its successor.
    uint32_t nextAddress = 1;
    std::map<std::string, int> latencies;  // by request name
    // Zero of the clock the card models are given.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<bool> stopping{false};
    std::atomic<bool> losingEvents{false};
    std::thread follower;
    UsbfsReadiness* readiness = nullptr;  // shared with the program under test, once asked for

    // Under the lock: what the node would tell poll() now.
    void Publish(const Node& node, bool gone) {
        // No table has been asked for, or the address is past its end: there is nothing to tell.
        if (readiness == nullptr || node.address >= UsbfsReadinessSlots) return;
        UsbfsReadiness& slot = readiness[node.address];
        int64_t readyAt = 0;
        if (!node.completed.empty()) {
            // The table holds absolute nanoseconds of the monotonic clock, which the reader
            // compares with its own. With a start at 5 s and a completion at 20 ms, the value is
            // 5,020,000,000. A completion ready at 0 gives the start itself, already past yet not
            // 0, the value that means nothing is queued.
            auto at = start + std::chrono::milliseconds(node.completed.front().readyAtMs);
            readyAt = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
        }
        // The time is stored before the mark, so a reader that sees the device gone also sees what
        // was left to reap. The mark is not cleared, since the address does not come back.
        __atomic_store_n(&slot.readyAtNs, readyAt, __ATOMIC_RELEASE);
        if (gone) __atomic_store_n(&slot.gone, 1, __ATOMIC_RELEASE);
    }

    // umockdev sends a uevent to each client's event socket, root/eventN, that
    // it finds when a device comes or goes; hidden under another name for the
    // moment, the sockets get none.
    void HideEventSockets(bool hide) {
        // "event3" becomes "lost-event3", and the second call turns it back.
        const std::string from = hide ? "event" : "lost-event";
        const std::string to = hide ? "lost-event" : "event";
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
            std::string name = entry.path().filename().string();
            // The name must begin with the prefix, so an entry already renamed is not taken again
            // if the listing meets it: "lost-event3" does not begin with "event".
            if (name.rfind(from, 0) != 0) continue;
            std::filesystem::rename(entry.path(), root + "/" + to + name.substr(from.size()), ignored);
        }
    }

    int64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

    // Address 7 gives /dev/bus/usb/001/007.
    std::string NodePath(uint32_t address) {
        char text[32];
        std::snprintf(text, sizeof text, "/dev/bus/usb/001/%03u", address);
        return text;
    }

    size_t Add(Device device);
    Plugging PreparePlug(size_t index);
    void CarryOut(const Plugging& plugging);
    void Follow();
    gboolean HandleIoctl(Node& node, UMockdevIoctlClient* client);
};

namespace {

// Passes the signal on to the node it was connected for. TRUE says the ioctl was answered, FALSE
// leaves it unhandled here.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* node = static_cast<Node*>(data);
    return node->state->HandleIoctl(*node, client);
}

}  // namespace

// What plugging a device in takes: its new address and node, decided under
// the lock, then carried out on the testbed without it, since the testbed
// may wait for its ioctl thread, which may be waiting for the lock.
struct Plugging {
    size_t device = 0;
    uint32_t address = 0;
    std::string node;
    std::string record;
    // Borrowed: the Node made along with it holds the reference.
    UMockdevIoctlBase* handler = nullptr;
    bool denied = false;
};

// The caller must hold the lock. The device's address and node are registered on return, but the
// testbed knows nothing of them until CarryOut.
Plugging UsbTestbed::State::PreparePlug(size_t index) {
    Device& device = devices[index];
    device.address = nextAddress++;
    device.plugGeneration = device.card ? device.card->generation : 0;
    Plugging plugging;
    plugging.device = index;
    plugging.address = device.address;
    plugging.node = NodePath(device.address);
    plugging.denied = device.denied;

    auto owned = std::make_unique<Node>();
    owned->state = this;
    owned->device = index;
    owned->address = device.address;
    owned->generation = device.plugGeneration;
    owned->handler = umockdev_ioctl_base_new();
    // The raw pointer stays good after the move below, because the Node itself stays where it is
    // on the heap.
    g_signal_connect_after(owned->handler, "handle-ioctl", G_CALLBACK(OnIoctl), owned.get());
    plugging.handler = owned->handler;
    nodes.push_back(std::move(owned));

    // A device behind a hub sits in its hub's folder, as in sysfs: 1-3.1 in 1-3.
    std::string folder = "/devices/usb1";
    if (device.port != "usb1") {
        std::string chain = device.port;
        std::string nested = chain;
        // Puts each parent hub in front, one dot at a time: 1-3.1.2 becomes 1-3.1/1-3.1.2, then
        // 1-3/1-3.1/1-3.1.2.
        for (size_t dot = chain.rfind('.'); dot != std::string::npos; dot = chain.rfind('.')) {
            chain = chain.substr(0, dot);
            nested = chain + "/" + nested;
        }
        folder += "/" + nested;
    }
    device.sysPath = "/sys" + folder;
    char numbers[160];
    // In an attribute line, the escaped \n is part of the record's text and stands for the newline
    // that ends the value; the real one ends the line of the record.
    std::snprintf(numbers, sizeof numbers, "E: BUSNUM=001\nE: DEVNUM=%03u\nA: busnum=1\\n\nA: devnum=%u\\n\n",
                  device.address, device.address);
    // The N: line names the node relative to /dev, so the first five characters, "/dev/", are cut
    // off.
    plugging.record = "P: " + folder + "\n" + "N: " + plugging.node.substr(5) + "\n" +
                      "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" + "E: DEVNAME=" + plugging.node +
                      "\n" + numbers + "A: idVendor=" + Hex4(device.vendorId) + "\\n\n" +
                      "A: idProduct=" + Hex4(device.productId) + "\\n\n" + "A: bConfigurationValue=1\\n\n" +
                      "A: speed=12\\n\n" +
                      "H: descriptors=" + Descriptors(device.vendorId, device.productId, device.hub) + "\n";
    // Set ahead of CarryOut, so that the follower does not plug the device in a second time. Tests
    // look at shownAddress, which CarryOut sets once the entry exists.
    device.inTestbed = true;
    return plugging;
}

// Must be called without the lock, which it takes itself at the end.
void UsbTestbed::State::CarryOut(const Plugging& plugging) {
    GError* error = nullptr;
    // Attached first, so the node answers as soon as it can be seen.
    if (!umockdev_testbed_attach_ioctl(testbed, plugging.node.c_str(), plugging.handler, &error) ||
        !umockdev_testbed_add_from_string(testbed, plugging.record.c_str(), &error)) {
        std::string message = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot plug in " + plugging.node + ": " + message);
    }
    if (plugging.denied) ::chmod((root + plugging.node).c_str(), 0);
    std::lock_guard<std::mutex> lock(mutex);
    Device& device = devices[plugging.device];
    // A device may have restarted while this ran. The follower has then set its address to 0 or
    // given it a new one, and this plugging must not show its old address.
    if (device.address == plugging.address) device.shownAddress = plugging.address;
}

// Returns once the device is in the testbed, so a program started afterwards can find it.
size_t UsbTestbed::State::Add(Device device) {
    Plugging plugging;
    size_t index = 0;
    {
        // The entry is added and prepared in one hold of the lock: between the two, the follower
        // would see a present card that is not in the testbed and plug it in as well.
        std::lock_guard<std::mutex> lock(mutex);
        devices.push_back(std::move(device));
        index = devices.size() - 1;
        plugging = PreparePlug(index);
    }
    CarryOut(plugging);
    return index;
}

// Keeps the testbed in step with the cards: a card that restarted leaves at
// once and comes back at the same port when the model says it is there again.
void UsbTestbed::State::Follow() {
    while (!stopping) {
        std::vector<std::string> removals;
        std::vector<Plugging> pluggings;
        {
            std::lock_guard<std::mutex> lock(mutex);
            int64_t now = NowMs();
            for (size_t i = 0; i < devices.size(); ++i) {
                Device& device = devices[i];
                if (!device.card) continue;
                bool present = device.card->Present(now);
                // The generation catches a restart so short that the card was already back when
                // this round looked: it still has to leave and return under a new address.
                if (device.inTestbed && (!present || device.plugGeneration != device.card->generation)) {
                    removals.push_back(device.sysPath);
                    for (const auto& node : nodes) {
                        // Marks the older nodes of the device again too, which changes nothing for
                        // them.
                        if (node->device == i) Publish(*node, true);
                    }
                    device.inTestbed = false;
                    device.address = 0;
                    device.shownAddress = 0;
                }
                // Not an else: a card that restarted and is back already is removed and plugged in
                // within one round.
                if (!device.inTestbed && present) pluggings.push_back(PreparePlug(i));
            }
        }
        bool hidden = losingEvents && (!removals.empty() || !pluggings.empty());
        if (hidden) HideEventSockets(true);
        // Removals come first, because a returning device has the same sysfs path as the one that
        // leaves.
        for (const std::string& sysPath : removals) umockdev_testbed_remove_device(testbed, sysPath.c_str());
        for (const Plugging& plugging : pluggings) CarryOut(plugging);
        if (hidden) HideEventSockets(false);
        // A change in a card is thus noticed about 5 ms late at worst, plus the time the round's
        // work takes. The lock is free meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Holds the lock for the whole request, so a card cannot change or be unplugged halfway through.
// Each handled request is completed exactly once, by fail, by succeed or in the reap case.
gboolean UsbTestbed::State::HandleIoctl(Node& node, UMockdevIoctlClient* client) {
    std::lock_guard<std::mutex> lock(mutex);
    Device& device = devices[node.device];
    int64_t now = NowMs();
    gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    auto fail = [&](int error) {
        umockdev_ioctl_client_complete(client, -1, error);
        return TRUE;
    };
    auto succeed = [&] {
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    };
    // A node made at generation 0 stays dead when the card is back at generation 1; its new node
    // carries 1 and works. Reaping is let through even then, so a client can collect what had
    // completed before the card left.
    bool reachable = !device.card || (device.card->Present(now) && device.card->generation == node.generation);
    // A device that left: every request fails as on a real unplugged node.
    if (!reachable && request != USBDEVFS_REAPURBNDELAY && request != USBDEVFS_REAPURB) return fail(ENODEV);

    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(argument, 0, sizeof(uint32_t), nullptr);
            // The client's memory cannot be read: it went away mid-call.
            if (caps == nullptr) return fail(EFAULT);
            *static_cast<uint32_t*>(static_cast<void*>(caps->data)) =
                USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            umockdev_ioctl_data_unref(caps);
            return succeed();
        }
        case USBDEVFS_CLAIMINTERFACE: {
            // A device without a model lets itself be claimed; it is its control requests that
            // stall.
            if (!device.card) {
                device.requests.push_back("claim");
                return succeed();
            }
            emulator::CardModel::Outcome outcome = device.card->Initialise(now, node.generation);
            // Logged before the failure is returned, so a refused claim is in the list as
            // "claim!".
            device.requests.push_back(outcome.ok ? "claim" : "claim!");
            if (!outcome.ok) return fail(ErrnoOf(outcome.error));
            return succeed();
        }
        case USBDEVFS_RELEASEINTERFACE:
            // A release on a node whose card has restarted failed above and is not logged, which
            // agrees with what AskedInTrace leaves out.
            device.requests.push_back("release");
            return succeed();
        case USBDEVFS_SUBMITURB: {
            UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_urb), nullptr);
            if (urbData == nullptr) return fail(EFAULT);
            auto* urb = static_cast<usbdevfs_urb*>(static_cast<void*>(urbData->data));
            // The buffer of a control URB begins with the 8-byte setup packet, so a shorter one
            // holds no request.
            if (urb->type != USBDEVFS_URB_TYPE_CONTROL || urb->buffer_length < 8) {
                umockdev_ioctl_data_unref(urbData);
                return fail(EINVAL);
            }
            UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                                    static_cast<gsize>(urb->buffer_length), nullptr);
            platform::SetupPacket setup;
            std::memcpy(&setup, buffer->data, sizeof setup);
            uint8_t* data = static_cast<uint8_t*>(static_cast<void*>(buffer->data)) + 8;
            // A buffer of 72 bytes carries 64 bytes of data.
            uint32_t length = static_cast<uint32_t>(urb->buffer_length - 8);
            // The top bit of the request type gives the direction: 0xC0 reads from the device,
            // 0x40 writes to it.
            bool in = (setup.requestType & 0x80) != 0;

            Completion completion;
            completion.urb = urbData;
            completion.buffer = buffer;
            if (!device.card) {
                // The submission succeeds and the stall is seen at the reap, at once, as readyAtMs
                // stays 0.
                completion.status = -EPIPE;  // not a card: it knows none of the requests
                device.requests.push_back(RequestName(setup) + "!");
            } else {
                // The model carries the request out now; a latency delays only when its result can
                // be reaped. For a read there is no data to pass, as the answer comes back in the
                // outcome.
                emulator::CardModel::Outcome outcome =
                    device.card->Transfer(now, node.generation, setup, in ? nullptr : data, length);
                device.requests.push_back(RequestName(setup) + (outcome.ok ? "" : "!"));
                auto latency = latencies.find(emulator::ModelRequestKind(setup.request));
                // Submitted at 1000 with a latency of 20, it can be reaped from 1020 on. A request
                // without an entry is ready at once.
                if (latency != latencies.end()) completion.readyAtMs = now + latency->second;
                // The card left during the request. Nothing is queued, so both references are
                // dropped here, though the request stays in the log with its "!".
                if (!outcome.ok && ErrnoOf(outcome.error) == ENODEV) {
                    umockdev_ioctl_data_unref(buffer);
                    umockdev_ioctl_data_unref(urbData);
                    return fail(ENODEV);
                }
                completion.status = outcome.ok ? 0 : -ErrnoOf(outcome.error);
                if (outcome.ok) {
                    completion.dataIn = outcome.dataIn;
                    // A read counts what the card answered, which may be less than was asked for;
                    // a write counts all that was sent.
                    completion.actualLength = in ? static_cast<int>(outcome.dataIn.size()) : static_cast<int>(length);
                }
            }
            // The two references pass to the queue with the entry.
            node.completed.push_back(std::move(completion));
            Publish(node, false);
            return succeed();
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            // Both reap requests are answered without waiting, with EAGAIN when the oldest entry
            // is missing or not yet due.
            if (node.completed.empty() || node.completed.front().readyAtMs > now) return fail(EAGAIN);
            Completion completion = std::move(node.completed.front());
            node.completed.pop_front();
            // Published after the entry is taken off, so the table shows the next one's time, or 0
            // when none is left.
            Publish(node, false);
            auto* urb = static_cast<usbdevfs_urb*>(static_cast<void*>(completion.urb->data));
            urb->status = completion.status;
            urb->actual_length = completion.actualLength;
            uint8_t* data = static_cast<uint8_t*>(static_cast<void*>(completion.buffer->data)) + 8;
            if (!completion.dataIn.empty()) std::memcpy(data, completion.dataIn.data(), completion.dataIn.size());
            UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(argument, 0, sizeof(gpointer), nullptr);
            // The client gets back the address of its own URB, by which it tells which request has
            // completed.
            umockdev_ioctl_data_set_ptr(pointer, 0, completion.urb);
            umockdev_ioctl_client_complete(client, 0, 0);
            // Dropped after the reply, which still needs the data written above.
            umockdev_ioctl_data_unref(pointer);
            umockdev_ioctl_data_unref(completion.buffer);
            umockdev_ioctl_data_unref(completion.urb);
            return TRUE;
        }
        case USBDEVFS_DISCARDURB: {
            // The argument is the URB's address in the client, so it is compared with the address
            // recorded at submission.
            auto address = reinterpret_cast<gulong>(*static_cast<void**>(static_cast<void*>(argument->data)));
            for (Completion& completion : node.completed) {
                if (completion.urb->client_addr != address) continue;
                // Given back at once, as cancelled, as usbfs does.
                completion.status = -ENOENT;
                // The entry keeps its place in the queue and is still reaped, behind any slower
                // one before it. The card has already carried out the request; its answer is
                // dropped.
                completion.actualLength = 0;
                completion.dataIn.clear();
                completion.readyAtMs = 0;
                Publish(node, false);
                return succeed();
            }
            // Not queued on this node, for instance because it was reaped already.
            return fail(EINVAL);
        }
        default:
            return FALSE;
    }
}

UsbTestbed::UsbTestbed() : state(std::make_unique<State>()) {
    state->testbed = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(state->testbed);
    state->root = root;
    g_free(root);
    Device rootHub;
    rootHub.port = "usb1";
    rootHub.vendorId = 0x1D6B;
    rootHub.productId = 0x0002;
    rootHub.hub = true;
    state->Add(std::move(rootHub));
    // Started last, when the state it reads is complete.
    state->follower = std::thread([this] { state->Follow(); });
}

// The order matters: the follower uses the testbed and must end first, the testbed goes before the
// handlers attached to it, and the readiness table is unmapped last, because a handled ioctl may
// write to it.
UsbTestbed::~UsbTestbed() {
    state->stopping = true;
    state->follower.join();
    for (auto& node : state->nodes) {
        for (Completion& completion : node->completed) {
            umockdev_ioctl_data_unref(completion.buffer);
            umockdev_ioctl_data_unref(completion.urb);
        }
    }
    g_clear_object(&state->testbed);
    for (auto& node : state->nodes) g_clear_object(&node->handler);
    if (state->readiness != nullptr) ::munmap(state->readiness, sizeof(UsbfsReadiness) * UsbfsReadinessSlots);
}

// To be called before the program under test starts: its preload library looks for the file once
// and goes without the table if it is not there. Throws when the file cannot be made or mapped.
void UsbTestbed::ShareUsbfsReadiness() {
    std::string path = state->root + "/" + UsbfsReadinessFile;
    size_t size = sizeof(UsbfsReadiness) * UsbfsReadinessSlots;
    int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The file is emptied and then grown, so every slot starts as zeros: nothing to reap, not
    // gone.
    if (file < 0 || ::ftruncate(file, static_cast<off_t>(size)) != 0) {
        if (file >= 0) ::close(file);
        throw std::runtime_error("cannot make " + path);
    }
    void* table = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    ::close(file);
    if (table == MAP_FAILED) throw std::runtime_error("cannot map " + path);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->readiness = static_cast<UsbfsReadiness*>(table);
    // Devices plugged in before this call already have nodes, which may hold completions; without
    // this their slots would stay at zero.
    for (const auto& node : state->nodes) {
        const Device& device = state->devices[node->device];
        // A node from before the card's last replugging belongs to a device that has gone.
        state->Publish(*node, device.card && device.plugGeneration != node->generation);
    }
}

size_t UsbTestbed::AddCard(const std::string& port, const emulator::CardIdentity& identity) {
    Device device;
    device.port = port;
    device.vendorId = emulator::ModelVendorId;
    device.productId = emulator::ModelProductId;
    // The model is set up in full before Add, since from then on the follower and the ioctl
    // handler use it.
    device.card = std::make_unique<emulator::CardModel>();
    device.card->identity = identity;
    device.card->restartMilliseconds = 200;
    return state->Add(std::move(device));
}

size_t UsbTestbed::AddDevice(const std::string& port, uint16_t vendorId, uint16_t productId) {
    Device device;
    device.port = port;
    device.vendorId = vendorId;
    device.productId = productId;
    // Changes just the class codes in the descriptors; requests to it stall like any other
    // device's.
    device.hub = vendorId == 0x05E3;  // the hubs the tests use
    return state->Add(std::move(device));
}

// The index must come from AddCard, since other devices have no model. The change must not call
// the testbed's own methods: they take the same lock, which is not recursive, and would wait
// forever. A restart it causes reaches the testbed in one of the follower's next rounds.
void UsbTestbed::ChangeCard(size_t card, const std::function<void(emulator::CardModel&)>& change) {
    std::lock_guard<std::mutex> lock(state->mutex);
    change(*state->devices.at(card).card);
}

// A copy as of now, which does not follow the card afterwards.
emulator::CardModel UsbTestbed::CardState(size_t card) {
    std::lock_guard<std::mutex> lock(state->mutex);
    return *state->devices.at(card).card;
}

// Replaces the whole table. URBs already submitted keep their times, which were fixed at
// submission.
void UsbTestbed::SetLatencies(const std::map<std::string, int>& latencies) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->latencies = latencies;
}

void UsbTestbed::DenyAccess(size_t device) {
    std::lock_guard<std::mutex> lock(state->mutex);
    Device& entry = state->devices.at(device);
    // Remembered for the nodes of later restarts, which CarryOut closes; the present node is
    // closed below.
    entry.denied = true;
    if (entry.inTestbed) ::chmod((state->root + state->NodePath(entry.address)).c_str(), 0);
}

void UsbTestbed::LoseHotplugEvents(bool losing) { state->losingEvents = losing; }

uint32_t UsbTestbed::Address(size_t device) {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->devices.at(device).shownAddress;
}

// A copy of the whole log, which runs on over restarts.
std::vector<std::string> UsbTestbed::Requests(size_t device) {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->devices.at(device).requests;
}

// Gives the words in the order of the events. A switch with value 2 that failed becomes
// "switch2!".
std::vector<std::string> AskedInTrace(const std::vector<emulator::TraceEvent>& events) {
    std::vector<std::string> asked;
    for (const emulator::TraceEvent& event : events) {
        if (event.error == "deviceGone") continue;
        std::string failed = event.error == "ok" ? "" : "!";
        if (event.kind == emulator::TraceEvent::Kind::Claim) asked.push_back("claim" + failed);
        if (event.kind != emulator::TraceEvent::Kind::Transfer) continue;
        std::string kind = emulator::ModelRequestKind(event.setup.request);
        if (event.setup.request == emulator::ModelSwitchModeRequest) kind += std::to_string(event.setup.value);
        asked.push_back(kind + failed);
    }
    return asked;
}

}  // namespace linux_test
