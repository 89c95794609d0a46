/*
 * Renders a packed 16-bit firmware version as display text, replacing what the buffer held.
 */
#include "text/version_text.h"

#include "text/text_buffer.h"

const char16_t HexDigits[16] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7',
                                u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'};

void FormatVersion(TextBuffer& buffer, uint16_t version) {
    if (version == 0 || version == 0xFFFF) {
        Assign(buffer, Literal(u"Invalid"));
        return;
    }
    Assign(buffer, Literal(u"v"));
    // 0x0121 becomes v1.2.1; one nibble each keeps minor and patch at 15 or less.
    AppendUnsigned(buffer, version >> 8);
    Push(buffer, u'.');
    AppendUnsigned(buffer, (version >> 4) & 0xF);
    Push(buffer, u'.');
    AppendUnsigned(buffer, version & 0xF);
}
