/*
 * Builds the window's title from the version resource of the running module: its product name,
 * then three parts of its product version. The file's version block is read into a heap buffer,
 * queried for the name and the numbers, and freed again. Each step that fails ends the work,
 * leaving the title with what it had by then. Termination is a separate step, which gives up the
 * last character when the buffer is full.
 */
#include "app/window_title.h"

#include "platform/kernel.h"
#include "platform/window_program.h"
#include "text/text_buffer.h"
#include "text/version_text.h"

namespace {

char16_t windowTitleUnits[64];

constexpr uint32_t PathCapacity = 260;

// The low byte comes first: 09 04 reads as 0x0409.
uint16_t LittleEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

void PushHex16(TextBuffer& text, uint16_t value) {
    // Takes the highest four bits first and keeps leading zeros, so 0x04B0 gives 04B0; the key
    // needs exactly four digits for each half.
    for (int shift = 12; shift >= 0; shift -= 4) Push(text, HexDigits[(value >> shift) & 0xF]);
}

// The title from a version block that has been read.
void TitleFromBlock(TextBuffer& title, const void* block) {
    void* value = nullptr;
    uint32_t length = 0;
    // Four bytes make one language and code page pair; when the block lists several, only the
    // first is used.
    if (!platform::VerQueryValueW(block, u"\\VarFileInfo\\Translation", &value, &length) || value == nullptr ||
        length < 4) {
        return;
    }
    const auto* translation = static_cast<const uint8_t*>(value);
    uint16_t language = LittleEndian16(translation);
    uint16_t codePage = LittleEndian16(translation + 2);

    // Upper-case digits; the string table's own name is lower-case, and the
    // look-up does not mind.
    char16_t keyUnits[64];
    TextBuffer key = BufferOver(keyUnits);
    Assign(key, Literal(u"\\StringFileInfo\\"));
    PushHex16(key, language);
    PushHex16(key, codePage);
    Append(key, Literal(u"\\ProductName"));
    // The look-up takes a string ending in 0, so a key without room for one is not used.
    if (!Terminate(key)) return;
    if (!platform::VerQueryValueW(block, key.units, &value, &length) || value == nullptr) return;
    // The length counts the terminating 0; the name is what comes before it.
    const auto* name = static_cast<const char16_t*>(value);
    uint32_t units = 0;
    while (units < length && name[units] != 0) ++units;
    Assign(title, TextSlice{name, units});

    // From here on a failure leaves the bare product name as the title.
    if (!platform::VerQueryValueW(block, u"\\", &value, &length) || value == nullptr) return;
    const auto* fixed = static_cast<const platform::FixedFileInfo*>(value);
    Append(title, Literal(u" v"));
    // Each 32-bit field holds two parts, the higher in its upper half: 0x00020005 and 0x00010007
    // give v2.5.1, and the fourth part, 7, is left out.
    AppendSigned(title, static_cast<int32_t>(fixed->dwProductVersionMS >> 16));
    Push(title, u'.');
    AppendSigned(title, static_cast<int32_t>(fixed->dwProductVersionMS & 0xFFFF));
    Push(title, u'.');
    AppendSigned(title, static_cast<int32_t>(fixed->dwProductVersionLS >> 16));
}

}  // namespace

TextBuffer WindowTitle = {windowTitleUnits, 0, 64};

void BuildWindowTitle(TextBuffer& title, platform::Handle instance) {
    char16_t path[PathCapacity];
    if (platform::GetModuleFileNameW(instance, path, PathCapacity) == 0) return;
    uint32_t size = platform::GetFileVersionInfoSizeW(path, nullptr);
    if (size == 0) return;
    platform::Handle heap = platform::GetProcessHeap();
    void* block = platform::HeapAlloc(heap, 0, size);
    if (block == nullptr) return;
    if (platform::GetFileVersionInfoW(path, 0, size, block)) TitleFromBlock(title, block);
    platform::HeapFree(heap, 0, block);
}

void TerminateWindowTitle(TextBuffer& title) {
    if (Terminate(title)) return;
    // Full: the last character goes, both halves of a surrogate pair.
    title.length--;
    char16_t last = title.units[title.length];
    // A low surrogate was cut off, so the high one before it must go too: 64 units ending in D83D
    // DE00 become 62. The length test keeps the read before it inside the buffer.
    if (last >= 0xDC00 && last <= 0xDFFF && title.length > 0) {
        char16_t before = title.units[title.length - 1];
        if (before >= 0xD800 && before <= 0xDBFF) title.length--;
    }
    Terminate(title);
}
