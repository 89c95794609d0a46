#include "cli/card_choice.h"

#include "cli/command_errors.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/line_text.h"
#include "cli/plugged_cards.h"
#include "text/unicode.h"

namespace {

bool AllDigits(const char16_t* text) {
    if (text[0] == 0) return false;
    for (uint32_t i = 0; text[i] != 0; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
    }
    return true;
}

uint32_t ParseDecimal(const char16_t* text) {
    uint64_t value = 0;
    for (uint32_t i = 0; text[i] != 0 && value <= 0xFFFFFFFFu; ++i) value = value * 10 + (text[i] - u'0');
    return value > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(value);
}

// A card named by --card: its serial number (in decimal) or its device path.
bool Names(const CardEntry& card, const char16_t* name) {
    if (AllDigits(name)) {
        uint32_t serial = ParseDecimal(name);
        return serial != 0 && serial == card.info.serialNumber;
    }
    return SamePath(card.device.path, name);
}

}  // namespace

bool ChooseCards(const Options& options, const CardList& plugged, uint32_t* chosen, uint32_t* count,
                 ExitCode* exitCode) {
    *count = 0;
    if (options.cardCount > 0) {
        for (uint32_t n = 0; n < options.cardCount; ++n) {
            bool found = false;
            for (uint32_t i = 0; i < plugged.count; ++i) {
                if (!Names(plugged.items[i], options.cards[n])) continue;
                found = true;
                bool already = false;
                for (uint32_t c = 0; c < *count; ++c) already |= chosen[c] == i;
                if (!already) chosen[(*count)++] = i;
            }
            if (!found) {
                WriteError("no card plugged in has the serial number or device path", options.cards[n]);
                Write(Stream::ErrorStream, ByteLiteral("'mvupdate list' shows the cards plugged in.\n"));
                *exitCode = ExitCode::ExitNoCard;
                return false;
            }
        }
        return true;
    }
    if (plugged.count == 0) {
        // A card the user may not open has had its advice instead.
        if (CardsDenied() == 0) WriteError("no card found; plug one in (and check its driver) and try again", nullptr);
        *exitCode = ExitCode::ExitNoCard;
        return false;
    }
    if (plugged.count > 1 && !options.all) {
        // Updating a card nobody chose could stop a bench that needs it, so
        // with several cards the choice is the user's.
        uint8_t storage[LineCapacity];
        ByteBuffer line = BufferOver(storage);
        AppendNumber(line, plugged.count);
        AppendAscii(line, " cards are plugged in:");
        for (uint32_t i = 0; i < plugged.count; ++i) {
            AppendAscii(line, i == 0 ? " " : ", ");
            AppendCardName(line, plugged.items[i].info);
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
