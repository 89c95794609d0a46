// Which of the plugged-in cards an update is for: those named by --card (by
// serial number, unique id or device path), all with --all, or the only one
// there is. A card that cannot be opened is one of them all the same.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/exit_codes.h"
#include "cli/plugged_cards.h"

// Fills `chosen` (room for plugged.count) with indexes into `plugged`, each
// once, in the order named (or of the list). False, having said why on
// stderr, with the exit code, when the choice cannot be made: a --card that
// names no card, or several.
bool ChooseCards(const Options& options, const PluggedCards& plugged, uint32_t* chosen, uint32_t* count,
                 ExitCode* exitCode);

// Whether --card `name` names a card known only from a record of it (no
// card need be plugged in): by the device path it was at, its unique id as
// list writes it, or its serial when its answer carried one (`serial`
// null when it did not). The rule above, for a card in the history.
bool NamesRecordedCard(const char16_t* name, const char16_t* path, const char16_t* uniqueId, const uint32_t* serial);
