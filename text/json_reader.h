// Reading JSON that came from outside the program (a file anyone could have
// edited): a strict check that a text is one object, and the few look-ups a
// reader of such an object needs. Nothing here allocates; every look-up
// works on the text it was given, measured as what is left of it.
#pragma once

#include <cstdint>

#include "text/text_types.h"

// How deep objects and arrays may nest in a text that passes the check.
constexpr uint32_t JsonDepthLimit = 32;

// True when the whole of `text` is one JSON object (RFC 8259), blanks
// around it allowed: strings valid UTF-8 with every control character
// escaped, numbers in JSON's own form, nesting no deeper than the limit.
// A text that passes can be copied into a JSON document as a value and the
// document stays valid.
bool IsJsonObject(ByteSlice text);

// The text of the value of member `key` of `object` (which must have passed
// IsJsonObject, or be a value found in one), blanks around it left out; the
// first such member when a key is repeated. False when there is no such
// member or `object` is no object.
bool FindJsonMember(ByteSlice object, const char* key, ByteSlice* value);

// A string value decoded into UTF-16, an escaped lone surrogate kept as
// it is; what does not fit is cut. False, appending nothing, when `value`
// is no string.
bool ReadJsonString(ByteSlice value, TextBuffer& text);

// A number value that is a whole number from 0 to 4294967295, written with
// no fraction or exponent.
bool ReadJsonCount(ByteSlice value, uint32_t* number);

bool IsJsonNull(ByteSlice value);
