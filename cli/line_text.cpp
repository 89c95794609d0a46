/*
 * Builds pieces of output lines: UTF-16 made fit for a terminal, blanks up to a column, and the
 * heap buffers BuildWholeText fills and gives back.
 */
#include "cli/line_text.h"

#include "platform/kernel.h"
#include "text/text_buffer.h"
#include "text/unicode.h"

bool HiddenOnScreen(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x200B && unit <= 0x200F) ||
           (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2060 && unit <= 0x2069) || unit == 0xFEFF ||
           (unit >= 0xDC80 && unit <= 0xDCFF);
}

void AppendShownText(ByteBuffer& line, const char16_t* text) {
    // `start` marks the first unit not yet written, so plain text goes out in runs: "a", ESC, "b"
    // becomes "a", U+FFFD, "b".
    uint32_t start = 0;
    uint32_t i = 0;
    for (; text[i] != 0; ++i) {
        if (IsSurrogatePairAt(text, i)) {
            ++i;
            continue;
        }
        if (!IsSurrogate(text[i]) && !HiddenOnScreen(text[i])) continue;
        Utf16ToUtf8(line, TextSlice{text + start, i - start});
        Utf16ToUtf8(line, TextSlice{u"\uFFFD", 1});
        start = i + 1;
    }
    Utf16ToUtf8(line, TextSlice{text + start, i - start});
}

void PadTo(ByteBuffer& line, uint32_t column) {
    // At least one blank is written, even past the column, so two fields never run together; the
    // capacity test ends the loop in a full buffer.
    do {
        Append(line, ByteLiteral(" "));
    } while (line.length < column && line.length < line.capacity);
}

ByteBuffer TakeTextBuffer(uint32_t capacity) {
    void* storage = platform::HeapAlloc(platform::GetProcessHeap(), 0, capacity);
    return ByteBuffer{static_cast<uint8_t*>(storage), 0, storage == nullptr ? 0 : capacity};
}

void ReleaseWholeText(ByteBuffer& text) {
    if (text.bytes != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, text.bytes);
    text = ByteBuffer{nullptr, 0, 0};
}
