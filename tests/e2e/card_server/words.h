// The card server's line protocol is words separated by blanks; these are the
// few conversions it needs (hex data stages, numbers, key=value settings).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace card_server {

std::vector<std::string> SplitWords(const std::string& line);

// Lower-case hex, two digits a byte; "-" for no bytes, so a word is never empty.
std::string Hex(const std::vector<uint8_t>& bytes);
std::string Hex(const uint8_t* bytes, size_t count);
// Accepts what Hex writes (either case); none for odd lengths or other characters.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& word);

// Decimal, or hex with 0x; none past `limit` or for anything else.
std::optional<uint64_t> ParseNumber(const std::string& word, uint64_t limit);
// A firmware version as 0x0121 (the 16-bit word) or 1.2.1 (major.minor.patch).
std::optional<uint16_t> ParseVersion(const std::string& word);

// key=value words; a word without '=' is the key with the value "1".
// None when a key comes twice.
std::optional<std::map<std::string, std::string>> ParseSettings(const std::vector<std::string>& words, size_t from);

}  // namespace card_server
