// mvupdate --trace FILE: every request the cards are sent and every answer,
// as JSON lines, for a support request (and for the emulator to play back
// as the card). One object a line, each with "version": 1 and "ms", the
// milliseconds since the trace began (the monotonic clock), and "event":
//   start     "utc" (when the trace began, 2026-01-01T00:00:00.000Z),
//             "program" ("mvupdate 1.1.0"), "command" ("list", "update")
//   open      "path", "error"
//   claim     "path", "error"
//   transfer  "path", the setup packet as numbers ("requestType",
//             "request", "value", "index", "length"), "data" (hex, upper case: the
//             bytes sent to the card, or those it answered), "moved" (the
//             bytes the transfer moved) and "error"
//   close     "path"
// where "error" is the card port's answer as a stable word (ok, timedOut,
// deviceGone, stalled, busy, cancelled, accessDenied, notFound,
// unreported, failed).
//
// A trace must never stop or slow an update: a file that cannot be written
// is said once on standard error, and the command goes on without it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel.h"
#include "text/text_types.h"
#include "usb/card_trace.h"

class TraceFile : public CardRecorder {
  public:
    // Makes `path` the trace (emptied) and writes its start line. False,
    // said on standard error, when it cannot: the command goes on untraced.
    // A file there that is not a trace is left alone (it may be an image
    // given under another name).
    bool Start(const char16_t* path, const char* program, const char* command);
    // Ends it: no line follows. Call once no card thread runs.
    void Stop();

    void Opened(const char16_t* path, ErrorCode result) override;
    void Claimed(const char16_t* path, ErrorCode result) override;
    void Transferred(const char16_t* path, const platform::SetupPacket& setup, const uint8_t* data,
                     platform::TransferResult result) override;
    void Released(const char16_t* path) override;

  private:
    void Begin(ByteBuffer& line, const char* event, const char16_t* path);
    // Writes `head`, `data` as hex and `tail` as one line, under the lock.
    void Emit(ByteBuffer& head, const uint8_t* data, uint32_t count, const ByteBuffer& tail);
    bool Put(const ByteBuffer& bytes);

    const char16_t* path_ = nullptr;
    platform::Handle file_ = platform::InvalidHandle();
    platform::Lock lock_ = {nullptr};
    int64_t start_ = 0;
    int64_t frequency_ = 0;
    std::atomic<uint8_t> broken_{0};  // a write failed: said once, nothing more is written
};
