// One card's update as mvupdate runs it: what is planned for the card, how
// far its update has come (written by the card's thread, read by the main
// thread and the interrupt handler), and how it ended.
#pragma once

#include <atomic>
#include <cstdint>

#include "cli/device_problem.h"
#include "platform/handles.h"
#include "update/update_failure.h"
#include "update/update_state.h"
#include "usb/card_info.h"

enum class CardPlan : uint8_t {
    PlanUpdate = 0,
    PlanUpToDate = 1,    // already at the image's version: left alone without --force
    PlanNoImage = 2,     // nothing built in for its type, and no --file
    PlanCannotOpen = 3,  // plugged in, but it could not be asked what it is (`problem` says why)
    PlanNewer = 4,       // runs a newer version than the image's: left alone without --force
};

// Not a state: the card's thread has not run the update (yet, or at all).
constexpr UpdateState NotFinished = static_cast<UpdateState>(0xFF);

struct CardRun {
    CardEntry entry;
    const uint8_t* image;
    uint32_t imageSize;
    uint16_t imageVersion;  // 0 when the image has no readable header
    CardPlan plan;
    DeviceProblem problem;  // None unless PlanCannotOpen
    uint32_t row;           // its console row
    platform::Handle thread;
    std::atomic<uint8_t> started;      // its update has begun (BeginCard): the card may hear requests
    std::atomic<UpdateState> stage;    // the last state entered
    std::atomic<uint32_t> sent;        // blocks accepted so far
    std::atomic<uint32_t> total;       // blocks the image has
    std::atomic<UpdateState> outcome;  // the final state, or NotFinished
    // Set once the card answered in its application at the end: it runs
    // `returnedVersion`, not its bootloader, whatever the outcome.
    std::atomic<uint16_t> returnedVersion;
    std::atomic<uint8_t> returned;
    // Why the update did not succeed: written by the card's thread before
    // `outcome`, and read only once `outcome` is final, so the atomic store
    // of the outcome is what hands it over.
    UpdateFailure failure;
};

static_assert(std::atomic<UpdateState>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<uint16_t>::is_always_lock_free && std::atomic<uint8_t>::is_always_lock_free);
