// A strict JSON parser for tests that read what a program wrote for scripts:
// the whole text must be one value (RFC 8259), strings valid UTF-8 with every
// control character escaped, or it does not parse. Values come back as a
// small tree to look into.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace json_test {

// Turns the text of one JSON document into a tree of nodes, or into a message with the byte offset
// where reading stopped. ParseJson hands the text to a Parser, whose Document calls ParseValue;
// that picks a reader by the first character, and the array and object readers call it again for
// what they contain. The readers share one position, at_, which each leaves just past what it
// took. A failure sets problem_ and returns false, which every caller passes straight up, so the
// first problem found is the one reported.
struct Value {
    // Says which of the fields below holds the value; the others keep their defaults.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's UTF-8 (a lone surrogate escape kept as its three bytes, CESU-like)
    std::vector<Value> items;
    // Sorted by name, so the order of members in the document is not kept.
    std::map<std::string, Value> members;

    // An absent name yields a shared Null value instead of failing, so lookups can be chained
    // through absent members. An explicit null looks the same; Has tells them apart.
    const Value& operator[](const std::string& key) const {
        static const Value missing;
        auto it = members.find(key);
        return it == members.end() ? missing : it->second;
    }
    // Unlike the lookup by name, an index past the end throws std::out_of_range.
    const Value& operator[](size_t index) const { return items.at(index); }
    bool Has(const std::string& key) const { return members.count(key) != 0; }
};

// Good for one document: at_ is not rewound after a parse, so each text needs a new Parser.
class Parser {
  public:
    explicit Parser(const std::string& text) : text_(text) {}

    // The document, or nothing with `error` saying where it went wrong.
    std::optional<Value> Document(std::string* error) {
        Value value;
        SkipBlanks();
        if (!ParseValue(value, 0)) return Failed(error);
        SkipBlanks();
        // A value may be followed by blanks only: "1 2" parses the 1, then stops at byte 2.
        if (at_ != text_.size()) {
            problem_ = "text after the document";
            return Failed(error);
        }
        return value;
    }

  private:
    std::optional<Value> Failed(std::string* error) {
        if (error != nullptr) *error = problem_ + " at byte " + std::to_string(at_);
        return std::nullopt;
    }
    bool Fail(const char* problem) {
        problem_ = problem;
        return false;
    }
    // Only JSON's four blanks count; isspace would also let form feeds and vertical tabs through.
    void SkipBlanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // Looks at the word's own length only, so "nullx" passes here and fails at whatever the caller
    // expects next.
    bool Literal(const char* word) {
        std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0) return Fail("unknown word");
        at_ += w.size();
        return true;
    }
    bool ParseValue(Value& value, int depth) {
        // Bounds the recursion, and with it the stack. The outermost value has depth 0, so 65
        // arrays can nest and a value inside the innermost is refused.
        if (depth > 64) return Fail("nested too deeply");
        if (at_ >= text_.size()) return Fail("the text ends where a value should be");
        char c = text_[at_];
        if (c == '{') return ParseObject(value, depth);
        if (c == '[') return ParseArray(value, depth);
        if (c == '"') {
            value.kind = Value::Kind::String;
            return ParseString(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = Value::Kind::Bool;
            value.boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        // Sets no kind: callers pass a fresh Value, which is Null already.
        if (c == 'n') return Literal("null");
        // Everything else lands here, so a stray character is reported as "not a value" when no
        // digit is found.
        return ParseNumber(value);
    }
    // Checks the grammar by hand before converting, because std::stod alone would also take forms
    // JSON forbids, such as "0x10", "inf" or "01".
    bool ParseNumber(Value& value) {
        size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        auto digits = [&] {
            size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ - from;
        };
        size_t first = at_;
        size_t whole = digits();
        if (whole == 0) return Fail("not a value");
        // Measured after the minus sign: "0" and "-0.5" pass, "-012" does not.
        if (whole > 1 && text_[first] == '0') return Fail("a number with a leading zero");
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0) return Fail("no digits after the point");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (digits() == 0) return Fail("no digits in the exponent");
        }
        value.kind = Value::Kind::Number;
        value.number = std::stod(text_.substr(start, at_ - start));
        return true;
    }
    // Does not refuse surrogates: 0xD800 comes out as ED A0 80, which ParseString relies on for
    // lone escapes.
    static void PutUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool Hex4(uint32_t& unit) {
        // at_ never exceeds the size, so the subtraction cannot wrap.
        if (text_.size() - at_ < 4) return Fail("a \\u escape cut short");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            char h = text_[at_++];
            int v = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (v < 0) return Fail("not a hex digit in a \\u escape");
            unit = unit << 4 | static_cast<uint32_t>(v);
        }
        return true;
    }
    // One whole, shortest-form UTF-8 character at at_ (not a surrogate).
    bool Utf8Character(std::string& out) {
        unsigned char lead = static_cast<unsigned char>(text_[at_]);
        // The lead byte's high bits give the length; 0 marks a continuation byte or a lead no
        // length fits.
        size_t size = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (size == 0 || text_.size() - at_ < size) return Fail("a byte that begins no UTF-8 character");
        // Keeps the lead's payload bits: five, four or three for sizes 2, 3 and 4. For C3 A9 that
        // is 3, and the loop makes it 3 << 6 | 0x29 = 0xE9.
        uint32_t code = lead & (0x7F >> size);
        for (size_t k = 1; k < size; ++k) {
            unsigned char next = static_cast<unsigned char>(text_[at_ + k]);
            if ((next & 0xC0) != 0x80) return Fail("a UTF-8 character cut short");
            code = code << 6 | (next & 0x3F);
        }
        // Refuses overlong forms: C0 AF decodes to 0x2F, which fits in one byte.
        bool shortest = (size == 2 && code >= 0x80) || (size == 3 && code >= 0x800) || (size == 4 && code >= 0x10000);
        if (!shortest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return Fail("not valid UTF-8");
        out.append(text_, at_, size);
        at_ += size;
        return true;
    }
    bool ParseString(std::string& out) {
        ++at_;  // the quote
        for (;;) {
            if (at_ >= text_.size()) return Fail("a string that never ends");
            // Unsigned, since a negative char would make bytes from 0x80 up look like control
            // characters.
            unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return Fail("a control character not escaped in a string");
            if (c >= 0x80) {
                if (!Utf8Character(out)) return false;
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) return Fail("an escape cut short");
            char e = text_[at_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t unit = 0;
                    if (!Hex4(unit)) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF && text_.compare(at_, 2, "\\u") == 0) {
                        size_t back = at_;
                        at_ += 2;
                        uint32_t low = 0;
                        if (!Hex4(low)) return false;
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            PutUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                            break;
                        }
                        // The second escape was no low surrogate, so it is read again by itself;
                        // it may begin a pair of its own.
                        at_ = back;
                    }
                    PutUtf8(out, unit);  // a lone surrogate is grammatical JSON; kept as its three bytes
                    break;
                }
                default:
                    return Fail("an unknown escape");
            }
        }
    }
    bool ParseArray(Value& value, int depth) {
        value.kind = Value::Kind::Array;
        ++at_;
        SkipBlanks();
        // The empty array is settled here because the loop demands a value each time round, which
        // is also what refuses "[1,]".
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            Value item;
            SkipBlanks();
            if (!ParseValue(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
            SkipBlanks();
            if (at_ >= text_.size()) return Fail("an array that never ends");
            if (text_[at_] == ']') {
                ++at_;
                return true;
            }
            if (text_[at_++] != ',') return Fail("no comma between an array's values");
        }
    }
    bool ParseObject(Value& value, int depth) {
        value.kind = Value::Kind::Object;
        ++at_;
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_] != '"') return Fail("a member without a quoted name");
            std::string key;
            if (!ParseString(key)) return false;
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_++] != ':') return Fail("no colon after a member's name");
            SkipBlanks();
            Value member;
            if (!ParseValue(member, depth + 1)) return false;
            if (value.members.count(key) != 0) return Fail("a member named twice");
            value.members.emplace(key, std::move(member));
            SkipBlanks();
            if (at_ >= text_.size()) return Fail("an object that never ends");
            if (text_[at_] == '}') {
                ++at_;
                return true;
            }
            if (text_[at_++] != ',') return Fail("no comma between an object's members");
        }
    }

    // Not a copy: the text must outlive the parser.
    const std::string& text_;
    size_t at_ = 0;
    std::string problem_;
};

// The document `text` is, or nothing (with why in `error`).
inline std::optional<Value> ParseJson(const std::string& text, std::string* error = nullptr) {
    // The tree owns its strings, so it stays valid after the parser and the text are gone. On
    // success `error` is left untouched.
    return Parser(text).Document(error);
}

}  // namespace json_test
