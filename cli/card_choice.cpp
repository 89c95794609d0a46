#include "cli/card_choice.h"

#include "cli/card_identity_text.h"
#include "cli/command_errors.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/line_text.h"
#include "platform/kernel.h"
#include "text/unicode.h"
#include "usb/card_list.h"

namespace {

// A serial number as --card takes it: 1 to 10 digits and nothing else, of
// a value from 1 to 4294967295. Past that it is no serial (it does not wrap
// round to a small one), and 0 is none: it is what every long-form answer
// reports for want of one.
bool ReadSerial(const char16_t* text, uint32_t* serial) {
    uint64_t value = 0;
    uint32_t length = 0;
    for (; text[length] != 0; ++length) {
        if (length == 10 || text[length] < u'0' || text[length] > u'9') return false;
        value = value * 10 + static_cast<uint64_t>(text[length] - u'0');
    }
    if (length == 0 || value == 0 || value > 0xFFFFFFFFu) return false;
    *serial = static_cast<uint32_t>(value);
    return true;
}

bool SameUniqueId(const CardInfo& a, const CardInfo& b) {
    for (uint32_t i = 0; i < sizeof a.uniqueId; ++i) {
        if (a.uniqueId[i] != b.uniqueId[i]) return false;
    }
    return true;
}

bool SameText(const char16_t* a, const char16_t* b) {
    uint32_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    return a[i] == b[i];
}

enum class NamedBy : uint8_t { Nothing, Path, UniqueId, Serial };

// How --card `name` names the card, if it does: by its device path, its
// unique id (as list shows it) or, for an answer that carries one, its serial.
NamedBy Names(const PluggedCard& card, const char16_t* name) {
    if (SamePath(card.entry.device.path, name)) return NamedBy::Path;
    if (card.problem != DeviceProblem::None) return NamedBy::Nothing;  // nothing else of it is known
    const CardInfo& info = card.entry.info;
    if (IsUniqueIdOf(name, info)) return NamedBy::UniqueId;
    uint32_t serial = 0;
    if (info.longForm == 0 && ReadSerial(name, &serial) && serial == info.serialNumber) return NamedBy::Serial;
    return NamedBy::Nothing;
}

// "MorvA7 (200)", or for a device that could not say what it is, its path.
void AppendName(ByteBuffer& line, const PluggedCard& card) {
    if (card.problem == DeviceProblem::None) {
        AppendCardName(line, card.entry.info);
    } else {
        AppendUtf16(line, card.entry.device.path);
    }
}

// A --card that fits several cards: each is named with what tells it apart,
// so that the user can pick one. Which of them was meant cannot be guessed,
// and updating them all would write cards nobody chose.
void RefuseSeveral(const PluggedCards& plugged, const char16_t* name, NamedBy by, const uint32_t* matches,
                   uint32_t count) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendNumber(line, count);
    AppendAscii(line, by == NamedBy::Serial     ? " cards plugged in have the serial number '"
                      : by == NamedBy::UniqueId ? " cards plugged in have the unique id '"
                                                : " cards plugged in are at the device path '");
    AppendUtf16(line, name);
    AppendAscii(line, "':");
    WriteFailure(line);
    bool idsApart = true;
    for (uint32_t i = 0; i < count; ++i) {
        const PluggedCard& card = plugged.items[matches[i]];
        for (uint32_t j = 0; j < i; ++j) {
            idsApart = idsApart && !SameUniqueId(card.entry.info, plugged.items[matches[j]].entry.info);
        }
        line.length = 0;
        AppendAscii(line, "  ");
        AppendName(line, card);
        AppendAscii(line, " at ");
        AppendUtf16(line, card.entry.device.path);
        AppendAscii(line, ", unique id ");
        AppendUniqueId(line, card.entry.info);
        WriteLine(Stream::ErrorStream, line);
    }
    Write(Stream::ErrorStream, idsApart ? ByteLiteral("Name one by its device path or unique id instead: --card PATH "
                                                      "or --card ID.\n")
                                        : ByteLiteral("Name one by its device path instead: --card PATH.\n"));
}

// A serial or unique id that fits one card, while another card could not be
// asked what it is: that one may have it too, so the choice is not known to
// be one card. Its path names it for certain.
void RefuseUnsure(const PluggedCards& plugged, const char16_t* name) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "--card '");
    AppendUtf16(line, name);
    AppendAscii(line, "' may name more than one card: ");
    uint32_t unknown = plugged.count - UsableCount(plugged);
    AppendNumber(line, unknown);
    AppendAscii(line, unknown == 1 ? " card plugged in could not be asked what it is:"
                                   : " cards plugged in could not be asked what they are:");
    WriteFailure(line);
    for (uint32_t i = 0; i < plugged.count; ++i) {
        if (plugged.items[i].problem == DeviceProblem::None) continue;
        line.length = 0;
        AppendAscii(line, "  ");
        AppendUtf16(line, plugged.items[i].entry.device.path);
        AppendAscii(line, " (");
        AppendAscii(line, ProblemText(plugged.items[i].problem));
        AppendAscii(line, ")");
        WriteLine(Stream::ErrorStream, line);
    }
    Write(Stream::ErrorStream, ByteLiteral("Name the card by its device path instead: --card PATH ('mvupdate list' "
                                           "shows them).\n"));
}

// Adds the one card that `name` names to `chosen`, unless it is there
// already (named twice, by its serial and by its path, it is updated once).
bool ChooseNamed(const PluggedCards& plugged, const char16_t* name, uint32_t* chosen, uint32_t* count,
                 uint32_t* matches, ExitCode* exitCode) {
    uint32_t found = 0;
    NamedBy by = NamedBy::Nothing;
    for (uint32_t i = 0; i < plugged.count; ++i) {
        NamedBy how = Names(plugged.items[i], name);
        if (how == NamedBy::Nothing) continue;
        by = how;
        matches[found++] = i;
    }
    if (found == 0) {
        WriteError("no card plugged in has the serial number, unique id or device path", name);
        Write(Stream::ErrorStream, ByteLiteral("'mvupdate list' shows the cards plugged in.\n"));
        *exitCode = ExitCode::ExitNoCard;
        return false;
    }
    if (found > 1) {
        RefuseSeveral(plugged, name, by, matches, found);
        *exitCode = ExitCode::ExitUsage;
        return false;
    }
    if (by != NamedBy::Path && UsableCount(plugged) != plugged.count) {
        RefuseUnsure(plugged, name);
        *exitCode = ExitCode::ExitUsage;
        return false;
    }
    for (uint32_t c = 0; c < *count; ++c) {
        if (chosen[c] == matches[0]) return true;
    }
    chosen[(*count)++] = matches[0];
    return true;
}

}  // namespace

bool ChooseCards(const Options& options, const PluggedCards& plugged, uint32_t* chosen, uint32_t* count,
                 ExitCode* exitCode) {
    *count = 0;
    if (options.cardCount > 0) {
        // The cards one --card fits: room for them all, from the same heap
        // as the list.
        auto* matches = static_cast<uint32_t*>(
            platform::HeapAlloc(platform::GetProcessHeap(), 0, sizeof(uint32_t) * (plugged.count + 1)));
        if (matches == nullptr) {
            WriteError("out of memory", nullptr);
            *exitCode = ExitCode::ExitUpdateFailed;
            return false;
        }
        bool chosenAll = true;
        for (uint32_t n = 0; n < options.cardCount && chosenAll; ++n) {
            chosenAll = ChooseNamed(plugged, options.cards[n], chosen, count, matches, exitCode);
        }
        platform::HeapFree(platform::GetProcessHeap(), 0, matches);
        return chosenAll;
    }
    if (plugged.count == 0) {
        WriteError(noCardMessage, nullptr);
        *exitCode = ExitCode::ExitNoCard;
        return false;
    }
    if (plugged.count > 1 && !options.all) {
        // Updating a card nobody chose could stop a bench that needs it, so
        // with several cards the choice is the user's; a card that cannot be
        // opened is one of them, or its being left out would make another
        // "the only card".
        uint8_t storage[LineCapacity];
        ByteBuffer line = BufferOver(storage);
        AppendNumber(line, plugged.count);
        AppendAscii(line, " cards are plugged in:");
        for (uint32_t i = 0; i < plugged.count; ++i) {
            AppendAscii(line, i == 0 ? " " : ", ");
            AppendName(line, plugged.items[i]);
            if (plugged.items[i].problem != DeviceProblem::None) {
                AppendAscii(line, " (");
                AppendAscii(line, ProblemText(plugged.items[i].problem));
                AppendAscii(line, ")");
            }
        }
        WriteFailure(line);
        Write(Stream::ErrorStream, ByteLiteral("Say which with --card SERIAL (once for each card), or update them all "
                                               "with --all.\n"));
        *exitCode = ExitCode::ExitUsage;
        return false;
    }
    for (uint32_t i = 0; i < plugged.count; ++i) chosen[(*count)++] = i;
    return true;
}

bool NamesRecordedCard(const char16_t* name, const char16_t* path, const char16_t* uniqueId, const uint32_t* serial) {
    if (SamePath(path, name)) return true;
    // The record holds the id as AppendUniqueId wrote it, the one text that
    // IsUniqueIdOf takes for it.
    if (uniqueId[0] != 0 && SameText(uniqueId, name)) return true;
    uint32_t named = 0;
    return serial != nullptr && ReadSerial(name, &named) && named == *serial;
}
