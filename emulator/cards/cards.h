// The emulated USB devices and the cards among them: an in-memory SetupAPI
// and WinUSB (platform/usb.h) and the card side of CreateFileW/CloseHandle,
// over a model of a real card.
//
// Two layers:
//   - CardModel is the card itself (card_model.cpp, card_wire.h): what it
//     answers to each request, its restart, the firmware it received, and the
//     faults it was told to show. It knows nothing of handles, logs or the
//     seam, and takes the time as an argument, so a server process (the card
//     server, the Linux testbed) can host the same model.
//   - The devices (AddCard, AddDevice, Unplug, ...) are the plumbing, in
//     emulator/usb/: interface paths in enumeration order, device information
//     sets, file and WinUSB handles. Every seam call goes into the call log
//     (emulator::CallLog) and every handle handed out is in the handle table
//     (emulator::HandlesHeld).
//
// Left out: USB itself (descriptors, configurations, pipes other than the
// default control pipe, bulk and interrupt transfers, hubs and speeds), the
// Plug and Play side of SetupAPI (device properties, drivers, notifications:
// plugging a card in sends no WM_DEVICECHANGE, a test posts it), and a
// card's flash beyond the blocks it was sent.
//
// Emulator-wide rules:
//   - Time is the virtual clock (emulator::NowTicks): a restart of 500 ms is
//     over once SleepEx or AdvanceMilliseconds has moved the clock that far.
//   - A failed call returns FALSE (or INVALID_HANDLE_VALUE) and leaves its
//     error for GetLastError, 0 included.
//   - A card refuses (stalls, ERROR_GEN_FAILURE) a request it does not take in
//     its mode: start outside the bootloader or with a data stage other than 16
//     bytes, a block outside the bootloader, before a start or shorter than 20
//     bytes, a switch to a mode other than 1 or 2, an unknown request, or a
//     request whose direction does not fit it.
//   - A handle opened before the card restarted or was unplugged is stale:
//     WinUsb_Initialize and transfers on it fail with ERROR_DEVICE_NOT_CONNECTED;
//     releasing it works.
//   - Transfers are synchronous only: one given an OVERLAPPED fails with
//     ERROR_NOT_SUPPORTED.
//   - Paths match exactly (case matters), as the enumeration gave them.
//   - A device that is not a card opens, but WinUsb_Initialize on it fails
//     with ERROR_NOT_SUPPORTED.
//
// Call log records (emulator::Call):
//   SetupDiGetClassDevsW   bytes: the GUID (16), then 1 if a parent window was
//                          given; text: the enumerator; value: the flags;
//                          handle: the set returned
//   SetupDiEnumDeviceInterfaces  handle: the set; value: the member index;
//                          bytes: 1 if device info data was given
//   SetupDiGetDeviceInterfaceDetailW  handle: the set; value: the buffer size;
//                          bytes: cbSize (4, little-endian), then 1 if a
//                          required-size output was given, 1 if device info
//                          data was given; text: the path returned
//   SetupDiDestroyDeviceInfoList  handle: the set
//   WinUsb_Initialize      handle: the file; value: the WinUSB handle made (0 if none)
//   WinUsb_Free            handle: the WinUSB handle
//   WinUsb_ControlTransfer handle: the WinUSB handle; bytes: the 8 setup bytes,
//                          then the data stage (out: what the host offered;
//                          in: what the card returned); value: bytes transferred
//   WinUsb_SetPipePolicy   handle: the WinUSB handle; value: the policy type;
//                          bytes: the pipe id, then the policy value's bytes
// CreateFileW and CloseHandle are logged by the kernel part (emulator.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb.h"

namespace emulator {

// --- Faults -------------------------------------------------------------------

constexpr uint32_t Always = 0xFFFFFFFFu;

// Makes matching calls fail. The first `skip` calls still work, then `times`
// calls fail (Always: every one), then calls work again. Examples:
//   Fault{ERROR_ACCESS_DENIED, 0, 3}   refuse the next three opens
//   Fault{ERROR_SEM_TIMEOUT, 4, 1}     fail the fifth block only
//   Fault{0}                           fail with GetLastError giving 0
struct Fault {
    uint32_t error = 31;  // ERROR_GEN_FAILURE
    uint32_t skip = 0;
    uint32_t times = Always;
    // The card carries the request out although the call reports failure (a
    // card that restarts before the status stage); for WinUsb_Initialize, a
    // handle is handed out all the same. Ignored for opens and enumeration.
    bool actAnyway = false;

    // Counts one matching call; true when this one is to fail.
    bool Trips();
};

// --- A recorded trace ------------------------------------------------------------

// One line of mvupdate's trace (cli/trace_file.h) for one card.
struct TraceEvent {
    enum class Kind { Open, Claim, Transfer, Close } kind = Kind::Open;
    int64_t ms = 0;
    platform::SetupPacket setup{};  // a transfer's
    std::vector<uint8_t> data;      // a transfer's: sent, or answered
    uint32_t moved = 0;
    std::string error = "ok";  // the port's answer, as the trace words it
};

// Every card's events in a trace, in order, by the path as written (UTF-8).
// None, with `problem` naming the line, for a text that is no trace.
std::optional<std::map<std::string, std::vector<TraceEvent>>> ReadTrace(const std::string& text, std::string& problem);

// The Win32 error number a card gives for a trace's error word, such that
// the program's card port reads it back as that word ("unreported": 0).
uint32_t ErrorOfTraceWord(const std::string& word);

// A card answering as a trace recorded it: each open, claim and transfer
// the host makes takes the trace's next event, which must be the same kind
// of call and, for a transfer, the same setup packet and (to the card) the
// same data; it gets the answer recorded. A call that departs from the
// trace is refused (stalled) and named in `departures`, and the trace does
// not move on. A switch request takes the card away for as long as the
// trace shows it gone (until its next successful open); the failed opens
// of that time (and claims the host made on the entry it left) are the
// host's own. Closes, and where the host shows the
// card no opens (libusb), opens, are not matched.
struct TracePlayback {
    std::vector<TraceEvent> events;
    size_t next = 0;
    bool returning = false;  // back from a restart: the opens that failed meanwhile are passed
    std::vector<std::string> departures;
};

// The playback of one card of a trace's text: the card at `path`, or with
// `path` empty the trace's only card. None, with `problem`, otherwise.
std::shared_ptr<TracePlayback> PlaybackOf(const std::string& trace, const std::string& path, std::string& problem);
// The same from the trace's file: only a regular file, of no more than
// MaxTraceBytes, is read (a FIFO would wait for a writer, a device never end).
constexpr uintmax_t MaxTraceBytes = uintmax_t{64} << 20;
std::shared_ptr<TracePlayback> PlaybackOfFile(const std::string& file, const std::string& path, std::string& problem);

// --- The card -----------------------------------------------------------------

// What a card says about itself, and in which form (by length) it says it.
struct CardIdentity {
    uint8_t mode = 1;  // 1 application, 2 bootloader, or any other byte
    uint8_t cardType = 1;
    uint16_t deviceWord = 0;
    uint16_t firmwareVersion = 0x0100;  // major bits 8-15, minor 4-7, patch 0-3
    uint8_t deviceByte = 0;
    uint8_t hardwareRevision = 0;  // byte 7 of the 28- and 34-byte forms
    uint32_t deviceLong = 0;
    uint32_t serialNumber = 0;               // 28- and 34-byte forms
    std::array<uint8_t, 12> uniqueId{};      // 28- and 34-byte forms: sent as 12 bytes
    std::array<uint8_t, 24> uniqueText{};    // 36-byte form: 24 characters, sent as they are
    uint8_t longFormByte7 = 0;               // 36-byte form: the byte the host does not read
    uint16_t extensionWord = 0;              // 34-byte form: bytes 28-29
    std::array<uint8_t, 4> extensionTail{};  // 34-byte form: bytes 30-33
    // 28, 34 or 36. Any other length sends that many bytes (the start of the
    // 34-byte form, or of the 36-byte form from 35 on, zero-padded).
    uint32_t answerLength = 28;
};

// The identity answer as the card sends it, all answerLength bytes (a host
// that offers less gets the first bytes).
std::vector<uint8_t> IdentityAnswer(const CardIdentity& identity);

// A card's behaviour. Tests set the public fields through ChangeCard and read
// them back with CardState; the methods below the line are for the plumbing.
struct CardModel {
    CardIdentity identity;  // identity.mode is the mode the card runs in now

    // After an accepted switch request the card is gone (from enumeration and
    // CreateFileW, ERROR_FILE_NOT_FOUND) for this long, then back under the
    // same path in the requested mode.
    uint32_t restartMilliseconds = 500;
    bool neverReturns = false;          // after a switch request the card stays away
    std::optional<uint8_t> returnMode;  // comes back in this mode, whatever it was asked
    // Takes every block, but comes back from its restart still running the
    // firmware it had, as a card whose write did not take does.
    bool keepsOldFirmware = false;
    // Comes back from its next restart as another card at the same path: this
    // identity (in the mode it was asked for, or returnMode), which received
    // nothing of what was sent before. Used up by that return.
    std::optional<CardIdentity> returnsAs;

    // Faults, per call. An open of a card that is away fails with
    // ERROR_FILE_NOT_FOUND before openFault is looked at.
    std::optional<Fault> openFault;
    std::optional<Fault> initialiseFault;
    std::optional<Fault> pipePolicyFault;
    std::map<uint8_t, Fault> requestFaults;  // by bRequest (card_wire.h)

    // Set: the card plays this back (TracePlayback) and answers nothing
    // from the fields above; shared, so a copy (CardState) sees its progress.
    std::shared_ptr<TracePlayback> playback;

    // What it received. A start request begins a new image: startPayload is its
    // data stage and blocks are the data stages of the blocks accepted since.
    // When the card next comes back in its application it runs that image and
    // reports its version (start payload bytes 2-3, little-endian).
    std::vector<uint8_t> startPayload;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint8_t> switchRequests;  // the wValue of every switch request it accepted
    uint32_t restarts = 0;

    // ---------------------------------------------------------------------------
    struct Outcome {
        bool ok = true;
        uint32_t error = 0;
        bool acted = true;  // the card did what was asked (a handle exists, data moved)
        std::vector<uint8_t> dataIn;
    };

    // Changes at every restart and disconnection; a handle remembers the one it
    // was opened under.
    uint32_t generation = 0;

    // Whether the card can be seen at `nowMs`; a restart that is over ends here.
    bool Present(int64_t nowMs);
    Outcome Open(int64_t nowMs);
    Outcome Initialise(int64_t nowMs, uint32_t openedGeneration);
    Outcome SetPipePolicy(int64_t nowMs, uint32_t openedGeneration);
    // `data`/`length`: for a request to the device, the data stage the host
    // sends; for one from the device, the room the host offers (data unused).
    Outcome Transfer(int64_t nowMs, uint32_t openedGeneration, const platform::SetupPacket& setup, const uint8_t* data,
                     uint32_t length);
    void Disconnect();  // unplugged: handles go stale
    void Reconnect();   // plugged in: any restart is over at once

  private:
    bool away = false;
    int64_t backAtMs = 0;
    uint8_t comingBackIn = 0;
    bool receiving = false;  // a start was accepted since the last restart
    bool imagePending = false;
    uint16_t pendingVersion = 0;

    bool Reachable(int64_t nowMs, uint32_t openedGeneration);
    // Playing back (card_trace.cpp).
    Outcome PlayOpen(int64_t nowMs);
    Outcome PlayClaim();
    Outcome PlayTransfer(int64_t nowMs, const platform::SetupPacket& setup, const uint8_t* data, uint32_t length);
    Outcome Depart(const std::string& call);
    Outcome HostCall(int64_t nowMs, uint32_t openedGeneration, std::optional<Fault>& fault);
    void CarryOut(int64_t nowMs, const platform::SetupPacket& setup, const uint8_t* data, uint32_t length,
                  Outcome& outcome);
};

// --- The devices ----------------------------------------------------------------

using DeviceId = size_t;

// "\\?\" and the interface name of card_wire.h.
std::u16string UsbPath(uint16_t vendorId, uint16_t productId, const std::u16string& instance);
std::u16string CardPath(const std::u16string& instance);  // with the cards' ids

// Devices are enumerated in the order they were added, each plugged in.
DeviceId AddCard(const std::u16string& path, const CardIdentity& identity = {});

// For benchmarks: before each WinUSB call (WinUsb_Initialize, ..._Free,
// ..._SetPipePolicy, ..._ControlTransfer with its bRequest; 0 for the others)
// the calling thread sleeps, in real time, what this gives, outside the
// emulator's lock, so that cards keep only their own callers waiting, as real
// ones (and the card server) do. Reset clears it.
using CallLatency = uint32_t (*)(const char* function, uint8_t request);
void SetCallLatency(CallLatency latency);
DeviceId AddDevice(const std::u16string& path);  // any other USB device: not a card

// Runs `change` on the card under the emulator's lock (safe while a worker
// thread talks to it); CardState copies it out the same way.
void ChangeCard(DeviceId card, const std::function<void(CardModel&)>& change);
CardModel CardState(DeviceId card);

// Unplugged: gone from enumeration and CreateFileW (ERROR_FILE_NOT_FOUND),
// open handles stale. Plugged in again: present at once, and a card that was
// restarting (or never coming back) is there in the mode it was going to.
void Unplug(DeviceId device);
void Plug(DeviceId device);

// Another card takes the device's place at its path, without any
// notification, as when a card is swapped faster than the list is rescanned:
// `device` names the newcomer from now on (the card it replaces is gone, its
// handles stale).
void SwapCard(DeviceId device, const CardIdentity& newcomer);

// Enumeration faults: SetupDiGetClassDevsW; SetupDiEnumDeviceInterfaces and
// SetupDiGetDeviceInterfaceDetailW at one member index (their skip/times
// count the calls at that index).
void SetClassDevsFault(std::optional<Fault> fault);
void SetEnumerationFault(uint32_t memberIndex, Fault fault);
void SetDetailFault(uint32_t memberIndex, Fault fault);

// Releases out of order so far: a device file closed while a WinUSB handle made
// from it was still held, or a WinUSB handle closed with CloseHandle.
size_t ReleaseOrderViolations();

}  // namespace emulator
