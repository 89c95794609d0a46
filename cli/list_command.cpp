/*
 * Prints the plugged-in cards on stdout, as aligned lines or one JSON document, and turns the
 * outcome into an exit code. ListCommand has FindPluggedCards fill the list, hands each entry to
 * one of the two writers, and keeps the counts and the scan result before it releases the list.
 * Both writers deal with an entry that has a problem first and return, because its CardInfo was
 * cleared and holds no identity to print.
 */
#include "cli/list_command.h"

#include "cli/card_identity_text.h"
#include "cli/command_errors.h"
#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/line_text.h"
#include "cli/plugged_cards.h"
#include "firmware/catalogue.h"
#include "text/unicode.h"

namespace {

// "newer", "same" or "older": how the built-in image stands to the card's own.
const char* Comparison(uint16_t builtIn, uint16_t current) {
    // Versions compare as plain numbers, so 0x0102 built in against 0x0101 on the card is "newer".
    return builtIn > current ? "newer" : builtIn == current ? "same" : "older";
}

void WritePlainLine(const PluggedCard& card) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    if (card.problem != DeviceProblem::None) {
        // Nothing is known of it but where it is, and why it cannot be used.
        AppendUtf16(line, card.entry.device.path);
        // A path of 24 bytes or more gets a single blank here, so the reason simply follows it.
        PadTo(line, 24);
        AppendAscii(line, "cannot be used: ");
        AppendAscii(line, ProblemText(card.problem));
        WriteLine(Stream::OutputStream, line);
        return;
    }
    const CardInfo& info = card.entry.info;
    AppendCardName(line, info);
    PadTo(line, 24);
    AppendMode(line, info.mode);
    PadTo(line, 37);
    AppendAscii(line, "rev ");
    AppendNumber(line, info.hardwareRevision);
    // "rev " starts at byte 37 and its number at 41, so four digits still leave a blank before 46;
    // a fifth would push the firmware column to 47.
    PadTo(line, 46);
    AppendAscii(line, "firmware ");
    AppendVersion(line, info.firmwareVersion);
    PadTo(line, 65);
    const CatalogueEntry* image = FindNewestImage(info.cardType);
    if (image == nullptr) {
        // The column is filled even when the catalogue has no image for this card type, so the id
        // still lands in its place.
        AppendAscii(line, "built-in (none)");
    } else {
        AppendAscii(line, "built-in ");
        AppendVersion(line, image->version);
        AppendAscii(line, " (");
        AppendAscii(line, Comparison(image->version, info.firmwareVersion));
        AppendAscii(line, ")");
    }
    // Last, so that the columns before it stay where they were; --card
    // takes it, and it tells apart cards that share a serial or have none.
    PadTo(line, 90);
    AppendAscii(line, "id ");
    AppendUniqueId(line, info);
    WriteLine(Stream::OutputStream, line);
}

// `last` leaves out the comma after the final object, which JSON does not allow there.
void WriteJsonCard(const PluggedCard& card, bool last) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    if (card.problem != DeviceProblem::None) {
        AppendAscii(line, "    {\"path\": ");
        AppendJsonString(line, card.entry.device.path);
        AppendAscii(line, ", \"usable\": false, \"reason\": \"");
        // The word goes between quotes written here, while the status text is built in a buffer of
        // its own and passed to AppendJsonString, which writes its own quotes.
        AppendAscii(line, ProblemWord(card.problem));
        uint8_t textStorage[128];
        ByteBuffer text = BufferOver(textStorage);
        AppendAscii(text, ProblemText(card.problem));
        AppendAscii(line, "\", \"status\": ");
        AppendJsonString(line, SliceOf(text));
        AppendAscii(line, last ? "}" : "},");
        WriteLine(Stream::OutputStream, line);
        return;
    }
    const CardInfo& info = card.entry.info;
    uint8_t nameStorage[64];
    ByteBuffer name = BufferOver(nameStorage);
    AppendCardName(name, info);
    AppendAscii(line, "    {\"name\": ");
    AppendJsonString(line, SliceOf(name));
    AppendAscii(line, ", \"serial\": ");
    AppendSerialJson(line, info);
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
        // Both branches begin with the quote that closes the firmware value opened above.
        AppendAscii(line, "\", \"builtIn\": null, \"builtInIsNewer\": false");
    } else {
        AppendAscii(line, "\", \"builtIn\": \"");
        AppendVersion(line, image->version);
        // Strictly greater: an image of the same version gives false.
        AppendAscii(line, image->version > info.firmwareVersion ? "\", \"builtInIsNewer\": true"
                                                                : "\", \"builtInIsNewer\": false");
    }
    AppendAscii(line, ", \"path\": ");
    AppendJsonString(line, card.entry.device.path);
    uint8_t idStorage[64];
    ByteBuffer id = BufferOver(idStorage);
    AppendUniqueId(id, info);
    AppendAscii(line, ", \"uniqueId\": ");
    AppendJsonString(line, SliceOf(id));
    AppendAscii(line, info.longForm != 0 ? ", \"longForm\": true" : ", \"longForm\": false");
    AppendAscii(line, ", \"usable\": true");
    AppendAscii(line, last ? "}" : "},");
    WriteLine(Stream::OutputStream, line);
}

}  // namespace

ExitCode ListCommand(const Options& options) {
    PluggedCards plugged{};
    FindPluggedCards(plugged);
    if (options.json) {
        Write(Stream::OutputStream, ByteLiteral("{\n  \"cards\": [\n"));
        // With three cards, i = 2 is the last; with none, the loop writes nothing and the document
        // is still whole, with an empty array.
        for (uint32_t i = 0; i < plugged.count; ++i) WriteJsonCard(plugged.items[i], i + 1 == plugged.count);
        Write(Stream::OutputStream, ByteLiteral("  ]\n}\n"));
    } else {
        for (uint32_t i = 0; i < plugged.count; ++i) WritePlainLine(plugged.items[i]);
    }
    // Copied before the release, which resets the count to 0 and the scan to Ok: read afterwards,
    // every run would end as if no card were there.
    uint32_t count = plugged.count;
    uint32_t usable = UsableCount(plugged);
    ErrorCode scan = plugged.scan;
    ReleasePluggedCards(plugged);
    // Tested before the counts, because a scan that broke off cannot show that no card is there.
    // The cards it did find are already printed.
    if (scan != ErrorCode::Ok) {
        Write(Stream::ErrorStream, ByteLiteral("mvupdate: the USB devices could not be enumerated; the list may be "
                                               "incomplete\n"));
        return ExitCode::ExitUpdateFailed;
    }
    // Said on stderr, so that a script reading stdout sees no card line.
    if (count == 0) WriteError(noCardMessage, nullptr);
    // Listed, but none can be updated: to a script, as good as no card.
    return usable == 0 ? ExitCode::ExitNoCard : ExitCode::ExitUpdated;
}
