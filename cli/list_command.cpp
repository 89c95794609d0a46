#include "cli/list_command.h"

#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/line_text.h"
#include "cli/plugged_cards.h"
#include "firmware/catalogue.h"
#include "text/unicode.h"

namespace {

// "newer", "same" or "older": how the built-in image stands to the card's own.
const char* Comparison(uint16_t builtIn, uint16_t current) {
    return builtIn > current ? "newer" : builtIn == current ? "same" : "older";
}

void WritePlainLine(const CardEntry& card) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    const CardInfo& info = card.info;
    AppendCardName(line, info);
    PadTo(line, 24);
    AppendMode(line, info.mode);
    PadTo(line, 37);
    AppendAscii(line, "rev ");
    AppendNumber(line, info.hardwareRevision);
    PadTo(line, 46);
    AppendAscii(line, "firmware ");
    AppendVersion(line, info.firmwareVersion);
    PadTo(line, 65);
    const CatalogueEntry* image = FindNewestImage(info.cardType);
    if (image == nullptr) {
        AppendAscii(line, "built-in (none)");
    } else {
        AppendAscii(line, "built-in ");
        AppendVersion(line, image->version);
        AppendAscii(line, " (");
        AppendAscii(line, Comparison(image->version, info.firmwareVersion));
        AppendAscii(line, ")");
    }
    WriteLine(Stream::OutputStream, line);
}

void WriteJsonCard(const CardEntry& card, bool last) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    const CardInfo& info = card.info;
    uint8_t nameStorage[64];
    ByteBuffer name = BufferOver(nameStorage);
    AppendCardName(name, info);
    AppendAscii(line, "    {\"name\": ");
    AppendJsonString(line, SliceOf(name));
    AppendAscii(line, ", \"serial\": ");
    AppendNumber(line, info.serialNumber);
    AppendAscii(line, ", \"cardType\": ");
    AppendNumber(line, info.cardType);
    AppendAscii(line, ", \"mode\": \"");
    AppendMode(line, info.mode);
    AppendAscii(line, "\", \"hardwareRevision\": ");
    AppendNumber(line, info.hardwareRevision);
    AppendAscii(line, ", \"firmware\": \"");
    AppendVersion(line, info.firmwareVersion);
    const CatalogueEntry* image = FindNewestImage(info.cardType);
    if (image == nullptr) {
        AppendAscii(line, "\", \"builtIn\": null, \"builtInIsNewer\": false");
    } else {
        AppendAscii(line, "\", \"builtIn\": \"");
        AppendVersion(line, image->version);
        AppendAscii(line, image->version > info.firmwareVersion ? "\", \"builtInIsNewer\": true"
                                                                : "\", \"builtInIsNewer\": false");
    }
    AppendAscii(line, ", \"path\": ");
    AppendJsonString(line, card.device.path);
    AppendAscii(line, last ? "}" : "},");
    WriteLine(Stream::OutputStream, line);
}

}  // namespace

ExitCode ListCommand(const Options& options) {
    CardList cards{nullptr, 0, 0};
    ErrorCode scan = FindPluggedCards(cards);
    if (options.json) {
        Write(Stream::OutputStream, ByteLiteral("{\n  \"cards\": [\n"));
        for (uint32_t i = 0; i < cards.count; ++i) WriteJsonCard(cards.items[i], i + 1 == cards.count);
        Write(Stream::OutputStream, ByteLiteral("  ]\n}\n"));
    } else {
        for (uint32_t i = 0; i < cards.count; ++i) WritePlainLine(cards.items[i]);
    }
    uint32_t count = cards.count;
    ReleaseCardList(cards);
    if (scan != ErrorCode::Ok) {
        Write(Stream::ErrorStream, ByteLiteral("mvupdate: the USB devices could not be enumerated; the list may be "
                                               "incomplete\n"));
        return ExitCode::ExitUpdateFailed;
    }
    if (count == 0) {
        // A card the user may not open has had its advice instead.
        if (CardsDenied() != 0) return ExitCode::ExitNoCard;
        // Said on stderr, so that a script reading stdout sees no card line.
        Write(Stream::ErrorStream, ByteLiteral("mvupdate: no card found; plug one in (and check its driver) and try "
                                               "again\n"));
        return ExitCode::ExitNoCard;
    }
    return ExitCode::ExitUpdated;
}
