/*
 * Builds one update's record as a single line of JSON, appended piece by piece to the caller's
 * buffer. AppendHistoryRecord fixes the order of the outer keys, and the helpers add the nested
 * values to the same buffer, so a value's quotes and commas are often split between neighbouring
 * calls. Nothing here reports a full buffer: RunRecordedUpdate takes a length equal to the
 * capacity as the sign of a line cut short.
 */
#include "update/history_record.h"

#include "firmware/image.h"
#include "platform/builtin_images.h"
#include "text/unicode.h"
#include "text/utf8_text.h"
#include "update/failure_text.h"
#include "update/sha256.h"
#include "update/update_state_text.h"
#include "usb/card_text.h"

namespace {

void AppendQuotedVersion(ByteBuffer& line, uint16_t version) {
    AppendAscii(line, "\"");
    AppendVersion(line, version);
    AppendAscii(line, "\"");
}

// One scratch buffer serves the name, the unique id and the mode in turn, so its length goes back
// to 0 before each new text. The device path goes straight to the line and is not held to those 64
// bytes.
void AppendCard(ByteBuffer& line, const CardEntry& card) {
    uint8_t storage[64];
    ByteBuffer text = BufferOver(storage);
    AppendCardName(text, card.info);
    AppendAscii(line, "{\"name\": ");
    AppendJsonString(line, SliceOf(text));
    AppendAscii(line, ", \"cardType\": ");
    AppendNumber(line, card.info.cardType);
    AppendAscii(line, ", \"serial\": ");
    AppendSerialJson(line, card.info);
    text.length = 0;
    AppendUniqueId(text, card.info);
    AppendAscii(line, ", \"uniqueId\": ");
    AppendJsonString(line, SliceOf(text));
    text.length = 0;
    AppendMode(text, card.info.mode);
    AppendAscii(line, ", \"mode\": ");
    AppendJsonString(line, SliceOf(text));
    AppendAscii(line, ", \"hardwareRevision\": ");
    AppendNumber(line, card.info.hardwareRevision);
    AppendAscii(line, ", \"path\": ");
    AppendJsonString(line, card.device.path);
    AppendAscii(line, "}");
}

void AppendImage(ByteBuffer& line, const HistoryImage& image) {
    ImageHeader header;
    // An update refused for its image still gets a record, so a header that does not parse gives
    // null for both version and card type.
    bool readable = image.data != nullptr && ParseImageHeader(image.data, image.size, &header);
    AppendAscii(line, "{\"version\": ");
    if (readable) {
        AppendQuotedVersion(line, header.version);
        AppendAscii(line, ", \"cardType\": ");
        AppendNumber(line, header.cardType);
    } else {
        AppendAscii(line, "null, \"cardType\": null");
    }
    // The path decides: an image that has one gets no built-in id, even before its bytes are
    // looked up.
    uint32_t id = image.file == nullptr ? BuiltinImageId(image.data) : 0;
    AppendAscii(line, ", \"builtIn\": ");
    if (id != 0) {
        AppendNumber(line, id);
    } else {
        AppendAscii(line, "null");
    }
    AppendAscii(line, ", \"file\": ");
    if (image.file != nullptr) {
        AppendJsonString(line, image.file);
    } else {
        AppendAscii(line, "null");
    }
    AppendAscii(line, ", \"size\": ");
    AppendNumber(line, image.size);
    AppendAscii(line, ", \"sha256\": ");
    uint8_t digest[Sha256Size];
    // The null test comes first, so a missing image is not hashed. When hashing fails the digest
    // is not used and the key holds null.
    if (image.data != nullptr && Sha256(image.data, image.size, digest)) {
        AppendAscii(line, "\"");
        AppendSha256Hex(line, digest);
        AppendAscii(line, "\"");
    } else {
        AppendAscii(line, "null");
    }
    AppendAscii(line, "}");
}

// Milliseconds as seconds with three decimals: "12.345". In 32 bits: the
// 32-bit build has no 64-bit division.
void AppendSeconds(ByteBuffer& line, uint32_t milliseconds) {
    // 12345 gives 12, then the remainder 345 as 3 and 45. Splitting the remainder keeps its
    // leading zeros: 5007 leaves 7, written as 0 and 07, for 5.007.
    AppendNumber(line, milliseconds / 1000);
    AppendAscii(line, ".");
    uint32_t rest = milliseconds % 1000;
    AppendNumber(line, rest / 100);
    AppendTwoDigits(line, rest % 100);
}

}  // namespace

// Compares addresses, not contents: a copy of a built-in image's bytes gives 0. Ids are the index
// plus one, which leaves 0 free to mean none.
uint32_t BuiltinImageId(const uint8_t* data) {
    platform::ImageBytes image;
    for (uint32_t index = 0; data != nullptr && platform::BuiltinImage(index, &image); ++index) {
        if (image.data == data) return index + 1;
    }
    return 0;
}

void AppendHistoryRecord(ByteBuffer& line, const HistoryRecord& record) {
    AppendAscii(line, "{\"version\": ");
    AppendNumber(line, HistoryRecordVersion);
    AppendAscii(line, ", \"time\": \"");
    AppendUtcTime(line, record.time);
    // The program's own name and version: plain ASCII, no escapes needed.
    AppendAscii(line, "\", \"program\": \"");
    AppendAscii(line, record.program.name);
    AppendAscii(line, "\", \"programVersion\": \"");
    AppendAscii(line, record.program.version);
    AppendAscii(line, "\", \"card\": ");
    AppendCard(line, record.card);
    AppendAscii(line, ", \"firmwareBefore\": ");
    AppendQuotedVersion(line, record.card.info.firmwareVersion);
    AppendAscii(line, ", \"image\": ");
    AppendImage(line, record.image);
    AppendAscii(line, ", \"result\": \"");
    // A record is written once the update is over: a state that is not final
    // cannot reach here, and would read as a failure.
    const char* result = OutcomeWord(record.outcome);
    AppendAscii(line, result != nullptr ? result : "failed");
    AppendAscii(line, "\", \"reason\": ");
    // The outcome is tested as well as the pointer, so a success never carries a reason. Both keys
    // are written either way.
    if (record.failure != nullptr && record.outcome != UpdateState::UpdateSucceeded) {
        AppendFailureJson(line, *record.failure);
        uint8_t storage[512];
        ByteBuffer words = BufferOver(storage);
        AppendFailureWords(words, *record.failure);
        AppendAscii(line, ", \"reasonText\": ");
        AppendJsonString(line, SliceOf(words));
    } else {
        AppendAscii(line, "null, \"reasonText\": null");
    }
    AppendAscii(line, ", \"blocksSent\": ");
    AppendNumber(line, record.blocksSent);
    AppendAscii(line, ", \"blocksTotal\": ");
    AppendNumber(line, record.blocksTotal);
    AppendAscii(line, ", \"seconds\": ");
    AppendSeconds(line, record.milliseconds);
    AppendAscii(line, "}");
}
