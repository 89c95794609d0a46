// What the core asks of the card port, told to one recorder as it happens:
// every open, claim, control transfer and release of every card, from
// whichever thread makes it, with the card's path and the port's own answer.
// mvupdate's --trace installs one (cli/trace_file.h) so that a support
// request carries exactly what the cards were sent and said.
//
// usb/ makes every card port call it makes through the Traced* calls below,
// so no request escapes the trace. Without a recorder they cost one atomic
// load each.
#pragma once

#include <cstdint>

#include "platform/card_port.h"
#include "usb/error_code.h"

// Each call comes on the thread that made the port call, right after it
// returned, and must neither block for long nor fail: the cards' updates
// wait for it. `path` is the one the link was opened at. Each does nothing
// unless a recorder gives it a body (no pure virtuals: the programs carry no
// C++ runtime). No destructor: the recorder lives as long as the command
// that installed it.
class CardRecorder {
  public:
    virtual void Opened(const char16_t* /*path*/, ErrorCode /*result*/) {}
    virtual void Claimed(const char16_t* /*path*/, ErrorCode /*result*/) {}
    // `data` holds the data stage: for a request to the card the
    // setup.length bytes it was sent, for one from the card what it answered
    // (result.value bytes of it count).
    virtual void Transferred(const char16_t* /*path*/, const platform::SetupPacket& /*setup*/, const uint8_t* /*data*/,
                             platform::TransferResult /*result*/) {}
    // The link let go of a card it held open.
    virtual void Released(const char16_t* /*path*/) {}
};

// Installs `recorder` for every later call (null: none). The caller keeps
// it alive until it installs null again, after the last card call.
void SetCardRecorder(CardRecorder* recorder);

// The card port's calls, told to the recorder. TracedOpen keeps a copy of
// the path in the link, so that what follows on it is told under that path.
ErrorCode TracedOpen(platform::UsbLink& link, const char16_t* path);
ErrorCode TracedClaim(platform::UsbLink& link);
platform::TransferResult TracedTransfer(platform::UsbLink& link, const platform::SetupPacket& setup, uint8_t* data);
// Told only when the link held the card: releasing a released link is no event.
void TracedRelease(platform::UsbLink& link);
