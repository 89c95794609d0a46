// Asking a card what it is: one short exchange that opens the card, sends
// RequestIdentity, decodes the answer and lets go of the card again.
#pragma once

#include <cstdint>

#include "usb/card_info.h"
#include "usb/card_session.h"
#include "usb/error_code.h"

// The three answer forms, told apart by their length alone.
constexpr uint32_t ShortIdentityLength = 28;
constexpr uint32_t ExtendedIdentityLength = 34;  // the short form and an extension word
constexpr uint32_t LongIdentityLength = 36;      // the unique id as 24 characters, no serial or revision

// Decodes an answer of `length` bytes into `info`. False, with `info`
// untouched, for any length but the three forms; no byte past `length` is
// read. The long form leaves extensionWord as it was.
bool DecodeIdentity(const uint8_t* answer, uint32_t length, CardInfo& info);

// Copies `device` into the entry first (whatever follows), then asks the
// card. Only an accepted answer changes the entry's info and sets present.
// Holds no handle when it returns.
ErrorCode QueryIdentity(CardEntry& entry, const DeviceRef& device);

// Asks a card held open and initialised for its identity, into `answer`,
// keeping the session's handles: what the card says now, over the very
// connection the update is about to use. NotOpen without a claimed interface;
// BadResponse, with `answer` untouched, for an answer of no known form.
ErrorCode AskIdentity(CardSession& session, CardInfo& answer);
