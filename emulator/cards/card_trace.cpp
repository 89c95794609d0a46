// A card played back from a trace: reading mvupdate's JSON lines, and the
// card model's answers from them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "platform/kernel.h"

namespace emulator {

namespace {

// One line's members: strings as UTF-8, numbers as their digits. The trace
// writes flat objects only, so nothing else is read.
using Members = std::map<std::string, std::string>;

// Gives -1 for anything else, so callers must test the result before they shift it into a value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Six bits go into each following byte: 0x20AC becomes E2 82 AC. A lone surrogate half is not
// refused: 0xD800 becomes ED A0 80.
void AppendUtf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | code >> 18);
        text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads one line in a single pass. at_ moves forward only, except where the second half of a
// character pair turns out to be none. The line is held by reference and must outlive the reader;
// after a failure at_ stands wherever reading stopped, so a reader serves for one Read.
class LineReader {
  public:
    explicit LineReader(const std::string& line) : line_(line) {}

    // Takes one flat object with nothing but blanks after it; an empty one is accepted. On false,
    // members may hold what was read before the fault. A key given twice keeps its last value.
    bool Read(Members& members) {
        Blanks();
        if (!Take('{')) return false;
        Blanks();
        if (Take('}')) return AtEnd();
        for (;;) {
            std::string key, value;
            Blanks();
            if (!String(key)) return false;
            Blanks();
            if (!Take(':')) return false;
            Blanks();
            if (Peek() == '"') {
                if (!String(value)) return false;
            } else {
                // An unquoted value is taken as it stands up to a comma, brace or space. Words
                // such as null and signed numbers pass here, and Number refuses them where a
                // number is needed.
                while (at_ < line_.size() && line_[at_] != ',' && line_[at_] != '}' && line_[at_] != ' ') {
                    value += line_[at_++];
                }
                if (value.empty()) return false;
            }
            members[key] = value;
            Blanks();
            if (Take('}')) return AtEnd();
            if (!Take(',')) return false;
        }
    }

  private:
    // Past the end this gives 0, which no caller looks for, so Take and Blanks need no length
    // check of their own.
    char Peek() const { return at_ < line_.size() ? line_[at_] : 0; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }
    void Blanks() {
        while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r') ++at_;
    }
    bool AtEnd() {
        Blanks();
        return at_ == line_.size();
    }
    bool Hex4(uint32_t& code) {
        // at_ moves only when all four digits are good, though code may be changed by then.
        if (at_ + 4 > line_.size()) return false;
        code = 0;
        for (size_t i = 0; i < 4; ++i) {
            int digit = HexDigit(line_[at_ + i]);
            if (digit < 0) return false;
            code = code << 4 | static_cast<uint32_t>(digit);
        }
        at_ += 4;
        return true;
    }
    bool String(std::string& text) {
        if (!Take('"')) return false;
        while (at_ < line_.size()) {
            char c = line_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                text += c;
                continue;
            }
            // A backslash at the line's end makes this 0, which falls to the default and fails
            // before at_ is used again.
            char escaped = Peek();
            ++at_;
            switch (escaped) {
                case '"':
                case '\\':
                case '/':
                    text += escaped;
                    break;
                case 'b':
                    text += '\b';
                    break;
                case 'f':
                    text += '\f';
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'u': {
                    uint32_t code = 0;
                    if (!Hex4(code)) return false;
                    // A pair is one character; a lone half is kept as its three bytes.
                    if (code >= 0xD800 && code < 0xDC00 && line_.compare(at_, 2, "\\u") == 0) {
                        size_t back = at_;
                        at_ += 2;
                        uint32_t low = 0;
                        if (Hex4(low) && low >= 0xDC00 && low < 0xE000) {
                            // Each half brings ten bits: D83D and DE00 give 0x10000 + 0xF400 +
                            // 0x200 = 0x1F600.
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // Back to the second backslash, so that the loop reads that escape as
                            // a character of its own.
                            at_ = back;
                        }
                    }
                    AppendUtf8(text, code);
                    break;
                }
                default:
                    return false;
            }
        }
        // The line ended before the closing quote.
        return false;
    }

    const std::string& line_;
    size_t at_ = 0;
};

bool Number(const Members& members, const char* key, uint64_t limit, uint64_t& value) {
    auto found = members.find(key);
    if (found == members.end() || found->second.empty()) return false;
    // Digits only, and no more than the limit at any step (strtoull would
    // take a sign or blanks, and wrap a minus round).
    value = 0;
    for (char c : found->second) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so value can neither pass the limit nor wrap. With limit 255
        // and value 25, a 5 is taken (250 / 10 is 25), but a 6 is refused (249 / 10 is 24). The
        // first test keeps limit - digit from going below zero when the limit is a single digit.
        if (digit > limit || value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Digits only: strtoul would also take a sign, blanks or "0x" in a pair.
bool Hex(const std::string& text, std::vector<uint8_t>& bytes) {
    // Two digits make a byte, so "0a1" is refused before any byte is added. Empty text is good and
    // gives no bytes. A bad pair further on leaves the earlier bytes in place, so the caller must
    // drop them on false.
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]);
        int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

bool ReadEvent(const Members& members, TraceEvent& event) {
    // The caller has to make sure that "event" is there, as ReadTrace does; at would throw
    // otherwise.
    const std::string& kind = members.at("event");
    uint64_t ms = 0;
    // The limit keeps the time at 0 or above once it is signed, which the subtraction in
    // PlayTransfer relies on.
    if (!Number(members, "ms", std::numeric_limits<int64_t>::max(), ms)) return false;
    event.ms = static_cast<int64_t>(ms);
    // Without this member the event keeps the error it was made with.
    if (members.count("error") != 0) event.error = members.at("error");
    if (kind == "open") {
        event.kind = TraceEvent::Kind::Open;
    } else if (kind == "claim") {
        event.kind = TraceEvent::Kind::Claim;
    } else if (kind == "close") {
        event.kind = TraceEvent::Kind::Close;
    } else if (kind == "transfer") {
        event.kind = TraceEvent::Kind::Transfer;
        uint64_t requestType = 0, request = 0, value = 0, index = 0, length = 0, moved = 0;
        if (!Number(members, "requestType", 0xFF, requestType) || !Number(members, "request", 0xFF, request) ||
            !Number(members, "value", 0xFFFF, value) || !Number(members, "index", 0xFFFF, index) ||
            !Number(members, "length", 0xFFFF, length) || !Number(members, "moved", 0xFFFFFFFFu, moved) ||
            members.count("data") == 0 || !Hex(members.at("data"), event.data)) {
            return false;
        }
        // The trace holds a data stage of at most the length asked for: more
        // is no trace of ours, and would be more than the host has room for.
        if (event.data.size() > length) return false;
        event.setup = platform::SetupPacket{static_cast<uint8_t>(requestType), static_cast<uint8_t>(request),
                                            static_cast<uint16_t>(value), static_cast<uint16_t>(index),
                                            static_cast<uint16_t>(length)};
        event.moved = static_cast<uint32_t>(moved);
    } else {
        return false;
    }
    return true;
}

// The wording has to fit after "where the trace has" in Depart's message.
std::string Describe(const TraceEvent& event) {
    switch (event.kind) {
        case TraceEvent::Kind::Open:
            return "an open";
        case TraceEvent::Kind::Claim:
            return "a claim";
        case TraceEvent::Kind::Close:
            return "a close";
        case TraceEvent::Kind::Transfer:
            break;
    }
    return "a " + std::string(ModelRequestKind(event.setup.request)) + " request";
}

// The length counts too: the same request with another buffer size is a departure from the trace.
bool SameSetup(const platform::SetupPacket& a, const platform::SetupPacket& b) {
    return a.requestType == b.requestType && a.request == b.request && a.value == b.value && a.index == b.index &&
           a.length == b.length;
}

// Success goes by the word and not by the number: "unreported" also maps to 0 but is still a
// failure.
CardModel::Outcome Answer(const std::string& error) {
    CardModel::Outcome outcome;
    if (error == "ok") return outcome;
    outcome.ok = false;
    outcome.acted = false;
    outcome.error = ErrorOfTraceWord(error);
    return outcome;
}

// What the host met while the card was away: opens that found nothing, and
// claims on a device entry that went with it (libusb can open the old entry
// of a card that has just left). None of them reached the card.
bool GoneMeanwhile(const TraceEvent& event) {
    // Any other open or claim, such as one that ended in "ok" or "busy", stops the skipping,
    // because it has to be played.
    if (event.kind == TraceEvent::Kind::Close) return true;
    if (event.kind == TraceEvent::Kind::Claim) return event.error == "deviceGone";
    return event.kind == TraceEvent::Kind::Open && (event.error == "notFound" || event.error == "deviceGone");
}

}  // namespace

// Sorts the events by card path, each card's in the order of the text. One bad line refuses the
// whole trace and names its number in problem. Empty text gives an empty map, which is no failure
// here.
std::optional<std::map<std::string, std::vector<TraceEvent>>> ReadTrace(const std::string& text, std::string& problem) {
    std::map<std::string, std::vector<TraceEvent>> cards;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // The last line may lack its line break.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before empty lines are skipped, so the number in a message is the line's place
        // in the text.
        ++number;
        if (line.empty()) continue;
        Members members;
        uint64_t version = 0;
        // The limit of 1 still lets 0 through, hence the second test. "event" is looked for here
        // because the lines below fetch it with at.
        if (!LineReader(line).Read(members) || !Number(members, "version", 1, version) || version != 1 ||
            members.count("event") == 0) {
            problem = "line " + std::to_string(number) + " is no trace line of version 1";
            return std::nullopt;
        }
        // Passed over before a path is asked for, so a start line needs none.
        if (members.at("event") == "start") continue;
        TraceEvent event;
        if (members.count("path") == 0 || !ReadEvent(members, event)) {
            problem = "line " + std::to_string(number) + " is no event the trace knows";
            return std::nullopt;
        }
        cards[members.at("path")].push_back(std::move(event));
    }
    return cards;
}

std::shared_ptr<TracePlayback> PlaybackOf(const std::string& trace, const std::string& path, std::string& problem) {
    auto cards = ReadTrace(trace, problem);
    if (!cards) return nullptr;
    // An empty path means the only card there is; with none or several, the caller is told to name
    // one.
    auto found = path.empty() && cards->size() == 1 ? cards->begin() : cards->find(path);
    if (found == cards->end()) {
        problem = path.empty() ? "the trace holds " + std::to_string(cards->size()) + " cards: name one by its path"
                               : "the trace holds no card at " + path;
        return nullptr;
    }
    // Each call makes a playback with its own copy of the events and its own place in them, so two
    // cards can play the same trace without moving each other on.
    auto playback = std::make_shared<TracePlayback>();
    playback->events = found->second;
    return playback;
}

std::shared_ptr<TracePlayback> PlaybackOfFile(const std::string& file, const std::string& path, std::string& problem) {
    std::error_code error;
    // Asked before opening: a pipe or device has no size to test and could keep the read waiting.
    if (!std::filesystem::is_regular_file(file, error)) {
        problem = "is no regular file";
        return nullptr;
    }
    uintmax_t size = std::filesystem::file_size(file, error);
    // The size is tested before the text is given that much room, so the limit also bounds the
    // memory taken.
    if (error || size > MaxTraceBytes) {
        problem = error ? "cannot be read" : "is larger than any trace (" + std::to_string(MaxTraceBytes) + " bytes)";
        return nullptr;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text;
    text.resize(static_cast<size_t>(size));
    // All size bytes must come, so a file that shrank in the meantime fails here. An empty file
    // passes and is refused in PlaybackOf, as it holds no cards.
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(size))) {
        problem = "cannot be read";
        return nullptr;
    }
    return PlaybackOf(text, path, problem);
}

uint32_t ErrorOfTraceWord(const std::string& word) {
    static const std::map<std::string, uint32_t> errors = {
        {"ok", 0},          {"timedOut", 121},   {"deviceGone", 1167}, {"stalled", 31},   {"busy", 170},
        {"cancelled", 995}, {"accessDenied", 5}, {"notFound", 2},      {"unreported", 0},
    };
    auto found = errors.find(word);
    return found != errors.end() ? found->second : 1;  // ERROR_INVALID_FUNCTION: a failure of no other kind
}

// Notes where the host's calls part from the trace and answers with a stall. next stays where it
// is, so the following call is held against the same event. Events are counted from 1 in the
// message: with next at 4 it says event 5.
CardModel::Outcome CardModel::Depart(const std::string& call) {
    TracePlayback& trace = *playback;
    std::string expected = trace.next < trace.events.size() ? Describe(trace.events[trace.next]) : "its end";
    trace.departures.push_back(call + " where the trace has " + expected + " (event " + std::to_string(trace.next + 1) +
                               ")");
    return Answer("stalled");
}

CardModel::Outcome CardModel::PlayOpen(int64_t nowMs) {
    TracePlayback& trace = *playback;
    // Asked first, since this call may itself bring the card back, and the steps below depend on
    // the result.
    bool present = Present(nowMs);
    auto& events = trace.events;
    while (trace.next < events.size() && events[trace.next].kind == TraceEvent::Kind::Close) ++trace.next;
    // The host's polls while the card was away found nothing, before it
    // asked the card: they are no calls of the card's.
    if (present && trace.returning) {
        while (trace.next < events.size() && GoneMeanwhile(events[trace.next])) ++trace.next;
        // Cleared after one pass, so that later opens which failed in the trace are played as
        // failures and not skipped.
        trace.returning = false;
    }
    if (trace.next >= events.size() || events[trace.next].kind != TraceEvent::Kind::Open) return Depart("an open");
    const TraceEvent& event = events[trace.next];
    // Timed otherwise than recorded: still away when the trace has it back.
    if (!present && event.error == "ok") return Answer("notFound");
    // Only an open answered from the trace uses up its event. One that comes too early leaves it
    // in place, so a later poll can still find the card.
    ++trace.next;
    return Answer(event.error);
}

CardModel::Outcome CardModel::PlayClaim() {
    TracePlayback& trace = *playback;
    auto& events = trace.events;
    // A host that shows the card no opens (libusb, the card server) comes
    // here first; back from a restart, what it met meanwhile is passed too.
    while (trace.next < events.size() &&
           (events[trace.next].kind == TraceEvent::Kind::Close || events[trace.next].kind == TraceEvent::Kind::Open ||
            (trace.returning && GoneMeanwhile(events[trace.next])))) {
        ++trace.next;
    }
    // The restart is over for the trace once the host claims the card, whether or not a claim
    // comes next.
    trace.returning = false;
    if (trace.next >= events.size() || events[trace.next].kind != TraceEvent::Kind::Claim) return Depart("a claim");
    return Answer(events[trace.next++].error);
}

// Checks the host's request against the next transfer and gives the recorded answer. Only a match
// moves next on; another setup, other data or the trace's end goes to Depart.
CardModel::Outcome CardModel::PlayTransfer(int64_t nowMs, const platform::SetupPacket& setup, const uint8_t* data,
                                           uint32_t length) {
    TracePlayback& trace = *playback;
    auto& events = trace.events;
    while (trace.next < events.size() && events[trace.next].kind == TraceEvent::Kind::Close) ++trace.next;
    bool in = (setup.requestType & 0x80) != 0;
    std::string call = "a " + std::string(ModelRequestKind(setup.request)) + " request";
    if (trace.next >= events.size()) return Depart(call);
    const TraceEvent& event = events[trace.next];
    if (event.kind != TraceEvent::Kind::Transfer || !SameSetup(event.setup, setup)) return Depart(call);
    // Outgoing data must match byte for byte. A null pointer is never made into a vector: with
    // length 0 it passes without a comparison, with any other length it is a departure.
    if (!in && (data == nullptr ? length != 0 : std::vector<uint8_t>(data, data + length) != event.data)) {
        return Depart(call + " with other data");
    }
    ++trace.next;
    Outcome outcome = Answer(event.error);
    // Never more than the room the host offers, whatever the events hold.
    if (in) outcome.dataIn.assign(event.data.begin(), event.data.begin() + std::min<size_t>(event.data.size(), length));
    // Done whatever answer was recorded: a switch that ended in an error can still have sent the
    // card into its restart.
    if (setup.request == ModelSwitchModeRequest) {
        // Away from now for as long as the trace shows it gone: until the
        // next open that found it, or for good.
        int64_t back = std::numeric_limits<int64_t>::max();
        // The search starts after the switch itself, since next has already moved on. Opens that
        // failed are passed over, as they show the card still gone.
        for (size_t i = trace.next; i < events.size(); ++i) {
            if (events[i].kind == TraceEvent::Kind::Open && events[i].error == "ok") {
                // Both times are from 0 up, so their difference fits; a
                // return past the end of time is none.
                int64_t gone = events[i].ms - event.ms;
                // Recorded times are carried over to the host's clock: a switch at 500 and an open
                // at 2600 make 2100, so a switch played at 10000 has the card back at 12100.
                // Comparing with back - nowMs avoids a sum that could overflow.
                if (gone < back - nowMs) back = nowMs + gone;
                break;
            }
        }
        away = true;
        backAtMs = back;
        // Reconnect sets the mode from this, so the identity's mode stays as it was; what the host
        // is told comes from the recorded answers.
        comingBackIn = identity.mode;
        // Lets the next open that finds the card, or the next claim, pass over what the host met
        // in between.
        trace.returning = true;
        Disconnect();
    }
    return outcome;
}

}  // namespace emulator
