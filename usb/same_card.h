// Whether an answer comes from the card an operation is about. A card is its
// identity: its type, its serial number when its answer carries one (the 28-
// and 34-byte forms; the 36-byte long form has none) and its unique id (24
// characters). Its path is where it is plugged in, not who it is: another
// card can answer at the same path after a swap, or as a card comes back from
// a restart, so whatever acts on "this card" asks the card and compares its
// answer by this rule, and by nothing else.
#pragma once

#include <cstdint>

#include "usb/card_info.h"

// The characters of a unique id that identify a card: every one of them.
constexpr uint32_t UniqueIdLength = 24;

// The rule. `answer` is the card that gave `reference` when:
//   - both name the same card type, and
//   - all 24 characters of the unique id are the same, and
//   - when both carry a serial number (neither is a long form), it is the
//     same. A long-form answer therefore matches on type and unique id
//     alone, whatever form the other answer has; a short-form answer must
//     also match a short-form reference's serial number.
// Everything else an answer says (its mode, firmware version, hardware
// revision, the words nothing interprets) changes with a restart or an
// update of the same card and is not looked at. The rule is symmetric.
//
// What it cannot do: it compares only what the answers carry, so it cannot
// tell apart two cards of one type whose answers carry nothing that differs,
// such as two long forms with the same id text (a blank or all-zero id, say).
// To the rule they are one card; only the port they are plugged into then
// separates them, and the rule does not look at ports.
bool SameCard(const CardInfo& reference, const CardInfo& answer);
