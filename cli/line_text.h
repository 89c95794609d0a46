// Building mvupdate's lines: UTF-8 in bounded buffers, as text/ builds
// UTF-16, with the few pieces every line is made of.
#pragma once

#include <cstdint>

#include "text/text_types.h"
#include "text/utf8_text.h"
#include "usb/card_info.h"
#include "usb/card_text.h"

// Room for a line of known parts: names, versions, stages and a device path
// of 259 units. A line that carries a file name, an argument or a status
// whose length nobody bounds is built with BuildWholeText instead.
constexpr uint32_t LineCapacity = 4096;

// Characters a terminal does not show as themselves: controls (C0, DEL, C1,
// whose escape sequences can rewrite the line on the screen), the marks that
// reorder or hide text (bidirectional overrides and isolates, zero-width
// characters), and a name's bytes that were no UTF-8 (kept as U+DC80 to
// U+DCFF). What a person reads or copies off the screen must be what was
// written.
bool HiddenOnScreen(char16_t unit);

// The same, with U+FFFD for each surrogate without its other half (on
// Linux, a byte of the command line that was no part of UTF-8) and for each
// character hidden on screen: left out, the text shown would be another, a
// file's name another file's or a --card value the serial of a card that is
// there; written as it is, an escape sequence in a name could rewrite the
// message it is quoted in.
void AppendShownText(ByteBuffer& line, const char16_t* text);
// Pads with blanks up to `column` bytes (names and words here are ASCII).
void PadTo(ByteBuffer& line, uint32_t column);

// --- Texts of any length ------------------------------------------------------

// Every append above cuts or drops only within this many bytes of the end,
// so a text that leaves more room than this unused is whole.
constexpr uint32_t WholeTextMargin = 8;
// A text that would need more is cut there (no command line comes near).
constexpr uint32_t WholeTextLimit = 64u << 20;

ByteBuffer TakeTextBuffer(uint32_t capacity);  // empty, or no storage when the heap has none
void ReleaseWholeText(ByteBuffer& text);

// A text built by `build(ByteBuffer&)` into a buffer from the heap, and
// built again in one twice as large for as long as it comes near the end,
// so that no path or status, however long, cuts it. The builder may run
// more than once and must append the same text each time (what it reads
// from the cards' runs may have moved on: the last build is the one kept).
// Give it back with ReleaseWholeText; empty when the heap has no room.
template <typename Build>
ByteBuffer BuildWholeText(Build build) {
    for (uint32_t capacity = LineCapacity;; capacity *= 2) {
        ByteBuffer text = TakeTextBuffer(capacity);
        if (text.bytes == nullptr) return text;
        build(text);
        if (text.capacity - text.length > WholeTextMargin || capacity >= WholeTextLimit) return text;
        ReleaseWholeText(text);
    }
}
