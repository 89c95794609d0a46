// The emulated platform: an in-memory implementation of the seam (platform/)
// for native builds, with a virtual clock, a call log, a handle count and
// fault injection. Tests drive it through this interface and one header for
// each thing it emulates:
//   emulator/kernel/kernel.h          clock, heap, files, threads
//   emulator/cards/cards.h            the cards and the USB devices they are
//                                     (SetupAPI, WinUSB: emulator/usb/)
//   emulator/windows/emulated_windows.h  windows, controls, GDI, the module;
//                                     registry_dialogs.h beside it
//   emulator/console/console.h        the console of the command line
//   emulator/resources.h              the module's resources
// This header and core.cpp are what they share: the reset, the call log and
// the handle table.
//
// All state is process-wide and guarded by one lock, so the update worker's
// thread and the test's thread may both call the seam. Reset() between tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/kernel/kernel.h"
#include "platform/handles.h"

namespace emulator {

// Puts every part of the emulator back to its initial state (joins threads
// first). Parts register what they need cleared with OnReset.
void Reset();
void OnReset(std::function<void()> hook);

// --- Call log -------------------------------------------------------------
// One record per seam call, in order. `text` carries a path or window text,
// `bytes` a setup packet followed by its data stage, or other payload.
struct Call {
    std::string function;
    std::u16string text;
    std::vector<uint8_t> bytes;
    uintptr_t handle = 0;
    uint64_t value = 0;  // a size, a flag, a message number: what the call's main number is
    bool ok = true;
    uint32_t error = 0;  // the last error the call left when it failed
};
void Record(Call call);
std::vector<Call> CallLog();
std::vector<std::string> CallNames();  // just the function names, in order
void ClearCallLog();
// Runs after each call has been recorded, on the calling thread, so that a
// test can act at an exact point of a sequence (unplug a card right after its
// third block request, say). Calls the hook itself makes do not run it again.
// Reset removes it.
void AfterEachCall(std::function<void(const Call&)> hook);

// --- Handles --------------------------------------------------------------
// Every handle the emulated platform hands out, until it is closed or freed.
size_t HandlesHeld();

}  // namespace emulator
