/*
 * Converts between protocol words and values, with no state kept between calls. A line is first
 * split at blanks, then single words go to the parsers, which return none for a malformed word
 * rather than a partial value. ParseHex and ParseNumber share one digit table, and ParseVersion
 * relies on ParseNumber for its range checks.
 */
#include "tests/e2e/card_server/words.h"

#include <sstream>

namespace card_server {

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

std::string Hex(const uint8_t* bytes, size_t count) {
    if (count == 0) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // High half first: the byte 0x3f becomes "3f".
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::vector<uint8_t>> ParseHex(const std::string& word) {
    std::vector<uint8_t> bytes;
    // "-" is a valid empty value, while an empty word is an error.
    if (word == "-") return bytes;
    if (word.empty() || word.size() % 2 != 0) return std::nullopt;
    for (size_t i = 0; i < word.size(); i += 2) {
        int high = DigitValue(word[i]), low = DigitValue(word[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::optional<uint64_t> ParseNumber(const std::string& word, uint64_t limit) {
    // A bare "0x" is too short to count as hex, so it is read as decimal and fails at the x.
    bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    size_t at = hex ? 2 : 0;
    if (at == word.size()) return std::nullopt;
    uint64_t value = 0, base = hex ? 16 : 10;
    for (; at < word.size(); ++at) {
        int digit = DigitValue(word[at]);
        // DigitValue also knows letters, so the base check is what refuses "1a" as decimal.
        if (digit < 0 || static_cast<uint64_t>(digit) >= base) return std::nullopt;
        value = value * base + static_cast<uint64_t>(digit);
        // Checked after each digit, so a long word stops early: with limit 0xFFFF, "70000" fails
        // at its last digit, long before 64 bits could wrap.
        if (value > limit) return std::nullopt;
    }
    return value;
}

std::optional<uint16_t> ParseVersion(const std::string& word) {
    if (word.find('.') == std::string::npos) {
        auto value = ParseNumber(word, 0xFFFF);
        if (!value) return std::nullopt;
        return static_cast<uint16_t>(*value);
    }
    std::vector<uint64_t> parts;
    std::istringstream in(word);
    std::string part;
    while (std::getline(in, part, '.')) {
        auto value = ParseNumber(part, 255);
        if (!value) return std::nullopt;
        parts.push_back(*value);
    }
    // Minor and patch get four bits each, hence the limit of 15; a larger value would spill into
    // its neighbour. 1.2.1 gives 0x100 | 0x20 | 0x1 = 0x0121.
    if (parts.size() != 3 || parts[1] > 15 || parts[2] > 15) return std::nullopt;
    return static_cast<uint16_t>(parts[0] << 8 | parts[1] << 4 | parts[2]);
}

std::optional<std::map<std::string, std::string>> ParseSettings(const std::vector<std::string>& words, size_t from) {
    std::map<std::string, std::string> settings;
    for (size_t i = from; i < words.size(); ++i) {
        // Splits at the first '=' only, so "trace=a=b" has the value "a=b". Without one, substr
        // takes the whole word as the key.
        size_t equals = words[i].find('=');
        std::string key = words[i].substr(0, equals);
        std::string value = equals == std::string::npos ? "1" : words[i].substr(equals + 1);
        // emplace leaves an existing key alone and reports false, which is how a repeat is
        // noticed.
        if (!settings.emplace(key, value).second) return std::nullopt;
    }
    return settings;
}

}  // namespace card_server
