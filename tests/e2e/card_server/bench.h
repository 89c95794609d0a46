// The card server's devices: emulated cards (emulator::CardModel) and other
// USB devices, each with a file in the device folder while it can be seen,
// the WinUSB sessions opened on them, and the log of everything asked of them.
//
// One line in, one reply out. Requests come from the test-double SetupAPI and
// WinUSB DLLs inside the program under test:
//   enum                                   -> ok N, then N interface paths, a line each
//   init NAME GENERATION                   -> ok SESSION | fail ERROR [SESSION]
//   control SESSION SETUP DATA IN-LENGTH   -> ok MOVED IN-DATA | fail ERROR MOVED IN-DATA
//   policy SESSION PIPE TYPE VALUE         -> ok | fail ERROR
//   free SESSION                           -> ok | fail ERROR
// (SETUP: the 8 setup bytes as hex; DATA, VALUE, IN-DATA: hex or "-"; ERROR:
// the Win32 error number the call leaves for GetLastError.) A device file
// holds "NAME GENERATION": the card's generation when the file appeared,
// which WinUsb_Initialize reads back through the program's handle.
//
// Commands come from the test driver and answer "ok ..." or "fail REASON":
//   card NAME [type= version= serial= revision= mode= length= unique-text=
//             restart= never-returns return-mode= keeps-old-firmware
//             returns-as-type= returns-as-serial= returns-as-length= vid= pid=
//             trace= trace-path=]
//             plugs in a new card
//             (version as 0x0110 or 1.1.0; length: of its identity answer,
//             28 unless given; unique-text: the 24 characters a 36-byte
//             answer carries, zeros unless given; restart: ms away after a
//             switch, 1000 unless given; keeps-old-firmware: takes every
//             block, comes back at its old version; returns-as-*: comes back
//             from its next restart as another card at the same path, this
//             one's identity but for what is given; trace: a file
//             mvupdate --trace wrote, played back as the card at trace-path,
//             or the trace's only card; each request that departs from it is
//             refused and logged "departs from the trace: ...")
//   device NAME vid= pid= pad=             plugs in a USB device that is no card
//                                          (pad: units added to its path)
//   set NAME SETTINGS...                   changes a card (as for "card")
//   fault NAME init|policy|identity|switch|start|block [error= skip= times= act-anyway]
//   plug NAME | unplug NAME
//   latency KIND=MS...                     (enum init identity switch start block policy free)
//   state NAME                             -> ok present= mode= version= restarts= blocks= sessions= files-open=
//   mark TEXT...                           writes TEXT into the log
//   quit
//
// Log lines: "<ms> <device> <what> ... -> <result>", ms since the server began.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/cards/cards.h"
#include "tests/e2e/card_server/device_folder.h"

namespace card_server {

// Milliseconds a card takes for each kind of request.
using Latencies = std::map<std::string, int>;

// Long enough for every stage of an update to stay on screen a while: a
// person (or a driver polling the window) sees each status text.
Latencies VisibleLatencies();

class CardBench {
  public:
    using Clock = std::function<int64_t()>;  // milliseconds, never decreasing

    CardBench(DeviceFolder folder, std::ostream& log, Clock clock, Latencies latencies);

    // How long the card takes for this request before it is carried out
    // (0 for commands and for requests it cannot place).
    int LatencyOf(const std::string& line);
    std::string Handle(const std::string& line);

    // Brings the device files in line with which devices can be seen now: a
    // restart that is over shows up here even when nobody asks.
    void Sync();
    // An open or a close of a file in the device folder (seen by inotify).
    void NoteFileEvent(const std::string& fileName, bool opened);
    void RemoveAllFiles();
    bool QuitRequested();

  private:
    struct Device {
        std::string name;
        std::string fileName;
        bool plugged = true;
        std::unique_ptr<emulator::CardModel> card;  // none: some other USB device
        bool filePresent = false;
        int filesOpen = 0;
        size_t departuresLogged = 0;  // of a played-back card's (trace=)
    };
    struct Session {
        size_t device = 0;
        uint32_t generation = 0;
        bool freed = false;
    };
    using Words = std::vector<std::string>;

    std::string Enumerate();
    std::string Initialise(const Words& words);
    std::string Control(const Words& words);
    std::string Policy(const Words& words);
    std::string Free(const Words& words);
    std::string AddDevice(const Words& words, bool isCard);
    std::string ChangeCard(const Words& words);
    std::string SetFault(const Words& words);
    std::string PlugOrUnplug(const Words& words, bool plug);
    std::string SetLatencies(const Words& words);
    std::string State(const Words& words);

    Device* Find(const std::string& name);
    Session* FindSession(const std::string& word);
    std::optional<std::string> ApplyCardSettings(emulator::CardModel& card,
                                                 const std::map<std::string, std::string>& settings);
    bool Present(Device& device);
    void LogDepartures(Device& device);
    void SyncLocked();
    void Log(const std::string& device, const std::string& text);

    std::mutex mutex;
    DeviceFolder folder;
    std::ostream& log;
    Clock clock;
    Latencies latencies;
    std::vector<Device> devices;  // in the order they were plugged in first: the enumeration order
    std::map<uint32_t, Session> sessions;
    uint32_t nextSession = 1;
    bool quit = false;
};

}  // namespace card_server
