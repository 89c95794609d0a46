/*
 * Answers a line-based protocol on behalf of model USB cards, and mirrors which of them are
 * plugged in as files in a folder. Handle brings the files up to date, picks a method by the
 * line's first word, and syncs again so that the request's effect on a card's presence shows at
 * once. Init requests open numbered sessions that refer to a device by its index, and control and
 * policy requests go through a session to the card model, which decides the outcome. Time comes
 * from the clock passed in, so a restarting card's file returns at the first sync after its time
 * is up. Handle, Sync and the other entry points lock one non-recursive mutex and must not call
 * each other; the helpers expect it to be held.
 */
#include "tests/e2e/card_server/bench.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "emulator/cards/card_wire.h"
#include "tests/e2e/card_server/words.h"

namespace card_server {

namespace {

// Win32 error numbers the bench gives by itself. Others, such as 1167 for a card that has gone,
// come from the card model's outcome and are passed on unchanged.
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;

// Looks up the model's name table backwards, from kind to request byte. An empty result lets
// SetFault name the unknown kind in its refusal.
std::optional<uint8_t> RequestOfKind(const std::string& kind) {
    for (const emulator::ModelRequestName& name : emulator::ModelRequestNames) {
        if (kind == name.kind) return name.request;
    }
    return std::nullopt;
}

// For requests that are malformed or make no sense: a sentence follows "fail". FailWith is for
// errors a Windows program would see, where a number follows.
std::string Fail(const std::string& reason) { return "fail " + reason; }

// FailWith(1167, "0 -") gives "fail 1167 0 -", and FailWith(6) gives "fail 6" with no space at the
// end.
std::string FailWith(uint32_t error, const std::string& rest = "") {
    return "fail " + std::to_string(error) + (rest.empty() ? "" : " " + rest);
}

// The name becomes part of a file name and a word in requests, device files and log lines, so a
// slash, a space or a "#" would break one of them. At most 32 characters, and not empty.
bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string Version(uint16_t version) {
    // "0x" and four digits take six characters and the terminator a seventh, so a 16-bit value
    // always fits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", version);
    return text;
}

}  // namespace

// Milliseconds per kind of request. The control requests appear under their own kinds, identity,
// switch, start and block, and the rest under their verb. SetLatencies accepts only kinds already
// in the bench's table, so a kind left out here cannot be set later.
Latencies VisibleLatencies() {
    return {{"enum", 0},    {"init", 40},   {"identity", 60}, {"switch", 300},
            {"start", 400}, {"block", 150}, {"policy", 20},   {"free", 0}};
}

// The parameters share their names with the members and three of them are moved from, so code
// added to the body would have to take care which one it means. The log is kept by reference and
// must outlive the bench.
CardBench::CardBench(DeviceFolder folder, std::ostream& log, Clock clock, Latencies latencies)
    : folder(std::move(folder)), log(log), clock(std::move(clock)), latencies(std::move(latencies)) {}

// Writes the time, the device's name ("-" when the line belongs to none) and the text. The flush
// after each line lets another process follow the log while the bench runs.
void CardBench::Log(const std::string& device, const std::string& text) {
    log << clock() << ' ' << device << ' ' << text << '\n';
    log.flush();
}

// A quit request only sets the flag and is answered "ok" like others; stopping is left to whoever
// asks here.
bool CardBench::QuitRequested() {
    std::lock_guard<std::mutex> lock(mutex);
    return quit;
}

// Tells how long a request should take without running it or waiting. A request it cannot make
// sense of costs 0, and the refusal is left to Handle.
int CardBench::LatencyOf(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    Words words = SplitWords(line);
    if (words.empty()) return 0;
    std::string kind = words[0];
    // A control request is timed by what it asks of the card: in c001010000002400 the second byte,
    // 01, gives the kind "identity". The size check comes first so that byte 1 is there to read.
    if (kind == "control" && words.size() >= 3) {
        auto setup = ParseHex(words[2]);
        if (!setup || setup->size() != 8) return 0;
        kind = emulator::ModelRequestKind((*setup)[1]);
    }
    // Kinds missing from the table, such as the driver's "card" and "plug", take no time.
    auto found = latencies.find(kind);
    return found == latencies.end() ? 0 : found->second;
}

std::string CardBench::Handle(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    // A card whose restart ended since the last request has to be present again before this one is
    // answered, or enum would miss it.
    SyncLocked();
    Words words = SplitWords(line);
    if (words.empty()) return Fail("empty request");
    const std::string& verb = words[0];
    std::string reply;
    if (verb == "enum") {
        reply = Enumerate();
    } else if (verb == "init") {
        reply = Initialise(words);
    } else if (verb == "control") {
        reply = Control(words);
    } else if (verb == "policy") {
        reply = Policy(words);
    } else if (verb == "free") {
        reply = Free(words);
    } else if (verb == "card" || verb == "device") {
        reply = AddDevice(words, verb == "card");
    } else if (verb == "set") {
        reply = ChangeCard(words);
    } else if (verb == "fault") {
        reply = SetFault(words);
    } else if (verb == "plug" || verb == "unplug") {
        reply = PlugOrUnplug(words, verb == "plug");
    } else if (verb == "latency") {
        reply = SetLatencies(words);
    } else if (verb == "state") {
        reply = State(words);
    } else if (verb == "mark") {
        // Logs the line from its first word on with its inner spacing kept, which the split words
        // have lost. The search cannot fail, because "mark" was just found as the first word.
        Log("-", line.substr(line.find("mark")));
        reply = "ok";
    } else if (verb == "quit") {
        quit = true;
        reply = "ok";
    } else {
        reply = Fail("unknown request " + verb);
    }
    SyncLocked();  // a switch request takes the card away at once
    return reply;
}

// --- Requests from the DLLs -----------------------------------------------------

std::string CardBench::Enumerate() {
    std::string names, paths;
    size_t count = 0;
    for (Device& device : devices) {
        // Uses the state of the file and not the card's own, so the answer agrees with the folder.
        // A device whose file could not be written is not listed.
        if (!device.filePresent) continue;
        ++count;
        names += " " + device.name;
        paths += "\n" + folder.WindowsPathOf(device.fileName);
    }
    Log("-", "enum ->" + names);
    // The reply takes several lines, one path on each after the first; the count tells the reader
    // how many follow.
    return "ok " + std::to_string(count) + paths;
}

std::string CardBench::Initialise(const Words& words) {
    if (words.size() != 3) return Fail("usage: init NAME GENERATION");
    Device* device = Find(words[1]);
    auto generation = ParseNumber(words[2], 0xFFFFFFFFu);
    // A name or generation that cannot belong to an opened device file gets the error for a bad
    // handle, as the calling program would see it.
    if (device == nullptr || !generation) return FailWith(ERROR_INVALID_HANDLE);
    std::string what = "init gen=" + words[2] + " -> ";
    if (!device->card) {
        Log(device->name, what + "fail " + std::to_string(ERROR_NOT_SUPPORTED));
        return FailWith(ERROR_NOT_SUPPORTED);  // no WinUSB driver for it
    }
    // The generation is the one read from the device file when it was opened. The card compares it
    // with its present one: after a restart, "init card1 0" is refused with 1167 and "init card1
    // 1" works.
    auto outcome = device->card->Initialise(clock(), static_cast<uint32_t>(*generation));
    LogDepartures(*device);
    // `acted` and `ok` are separate answers. If the card did not act there is no session and no
    // number is used up; if it acted but reports an error, the session exists and its number
    // follows the error, as in "fail 5 2".
    if (!outcome.acted) {
        Log(device->name, what + "fail " + std::to_string(outcome.error));
        return FailWith(outcome.error);
    }
    uint32_t id = nextSession++;
    // Holds the device's index and not its address, because adding a device can move the whole
    // vector. This relies on devices keeping their places, so none may be erased or reordered.
    sessions[id] = Session{static_cast<size_t>(device - devices.data()), static_cast<uint32_t>(*generation), false};
    std::string session = "session=" + std::to_string(id);
    if (!outcome.ok) {
        Log(device->name, what + "fail " + std::to_string(outcome.error) + " " + session);
        return FailWith(outcome.error, std::to_string(id));
    }
    Log(device->name, what + "ok " + session);
    return "ok " + std::to_string(id);
}

std::string CardBench::Control(const Words& words) {
    // Always five words: a request without data writes "-" in its place.
    if (words.size() != 5) return Fail("usage: control SESSION SETUP DATA IN-LENGTH");
    Session* session = FindSession(words[1]);
    // The extra words keep the shape of the other control replies: number of bytes moved, then the
    // data, "-" for none.
    if (session == nullptr) return FailWith(ERROR_INVALID_HANDLE, "0 -");
    auto setupBytes = ParseHex(words[2]);
    auto data = ParseHex(words[3]);
    auto inLength = ParseNumber(words[4], 0xFFFF);
    if (!setupBytes || setupBytes->size() != 8 || !data || !inLength) return Fail("malformed control request");

    platform::SetupPacket setup;
    std::memcpy(&setup, setupBytes->data(), sizeof setup);
    // Bit 7 of the request type gives the direction: c0 reads from the card, 40 writes to it.
    bool in = (setup.requestType & 0x80) != 0;
    // A read's size is the caller's IN-LENGTH, a write's is the length of its data, and IN-LENGTH
    // is then ignored.
    uint32_t stage = in ? static_cast<uint32_t>(*inLength) : static_cast<uint32_t>(data->size());
    Device& device = devices[session->device];
    // Only Initialise creates sessions, and only for devices with a card, so there is a card to
    // call here. The session's generation goes along so that a handle from before a restart is
    // refused by the card.
    auto outcome = device.card->Transfer(clock(), session->generation, setup, in ? nullptr : data->data(), stage);
    LogDepartures(device);
    // A read counts what came back, which may be less than was asked: 28 bytes for a buffer of 36.
    // A write counts as all or nothing, so a fault that acts anyway reports the full length next
    // to its error.
    uint32_t moved = in ? static_cast<uint32_t>(outcome.dataIn.size()) : (outcome.acted ? stage : 0);

    std::string what = std::string("control ") + emulator::ModelRequestKind(setup.request) + " session=" + words[1] +
                       " setup=" + Hex(*setupBytes);
    if (!in) what += " data=" + Hex(*data);
    // The reply has a data word even for a write, where Hex gives "-". The log line shows incoming
    // data only for a read.
    std::string result = std::to_string(moved) + " " + Hex(outcome.dataIn);
    std::string logged = in ? std::to_string(moved) + " in=" + Hex(outcome.dataIn) : std::to_string(moved);
    if (!outcome.ok) {
        Log(device.name, what + " -> fail " + std::to_string(outcome.error) + " " + logged);
        return FailWith(outcome.error, result);
    }
    Log(device.name, what + " -> ok " + logged);
    return "ok " + result;
}

std::string CardBench::Policy(const Words& words) {
    if (words.size() != 5) return Fail("usage: policy SESSION PIPE TYPE VALUE");
    Session* session = FindSession(words[1]);
    if (session == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    Device& device = devices[session->device];
    // Pipe, type and value are not interpreted, only logged as they came; the card just decides
    // whether the call works for this generation.
    auto outcome = device.card->SetPipePolicy(clock(), session->generation);
    std::string what =
        "policy session=" + words[1] + " pipe=" + words[2] + " type=" + words[3] + " value=" + words[4] + " -> ";
    if (!outcome.ok) {
        Log(device.name, what + "fail " + std::to_string(outcome.error));
        return FailWith(outcome.error);
    }
    Log(device.name, what + "ok");
    return "ok";
}

std::string CardBench::Free(const Words& words) {
    if (words.size() != 2) return Fail("usage: free SESSION");
    Session* session = FindSession(words[1]);
    if (session == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    // Marked and not erased, so the number stays taken and a second free gets error 6. The card is
    // not asked, which is why a handle can be released after its card has gone.
    session->freed = true;
    Log(devices[session->device].name, "free session=" + words[1] + " -> ok");
    return "ok";
}

// --- Commands from the driver -----------------------------------------------------

std::string CardBench::AddDevice(const Words& words, bool isCard) {
    if (words.size() < 2 || !ValidName(words[1])) return Fail("usage: card|device NAME SETTINGS...");
    if (Find(words[1]) != nullptr) return Fail("there is already a device " + words[1]);
    auto settings = ParseSettings(words, 2);
    if (!settings) return Fail("a setting is given twice");

    // Without vid= or pid= a device gets the card's own ids, even one added with "device".
    uint16_t ids[2] = {emulator::ModelVendorId, emulator::ModelProductId};
    const char* keys[2] = {"vid", "pid"};
    for (int i = 0; i < 2; ++i) {
        auto found = settings->find(keys[i]);
        if (found == settings->end()) continue;
        auto id = ParseNumber(found->second, 0xFFFF);
        if (!id) return Fail(std::string(keys[i]) + " is not a 16-bit number");
        ids[i] = static_cast<uint16_t>(*id);
        // Settings handled here are taken out of the map, since whatever remains is either passed
        // to the card or refused.
        settings->erase(found);
    }
    // A device that is no card is never opened, so its path may be longer
    // than a program's 260-unit buffer holds, as some real devices' are: its
    // instance part is the name and `pad` more units.
    size_t pad = 0;
    auto padding = settings->find("pad");
    if (padding != settings->end() && !isCard) {
        auto units = ParseNumber(padding->second, 240);
        if (!units) return Fail("pad is not a number from 0 to 240");
        pad = static_cast<size_t>(*units);
        settings->erase(padding);
    }
    Device device;
    device.name = words[1];
    // The padding goes into the file name only. The device keeps its plain name for requests and
    // for the log.
    device.fileName = emulator::InterfaceName(ids[0], ids[1], device.name + std::string(pad, 'x'));
    // Counted in UTF-16 units, as a Windows program's buffer holds them, and not in the bytes of
    // the Unix path.
    size_t units = Utf16Units(folder.WindowsPathOf(device.fileName));
    if (units > MaxPathUnits && isCard) {
        return Fail("the interface path would be " + std::to_string(units) + " units, more than " +
                    std::to_string(MaxPathUnits) + ": use a shorter device folder");
    }
    if (isCard) {
        device.card = std::make_unique<emulator::CardModel>();
        // A default that has to be in place before the settings are applied, so that restart= can
        // replace it.
        device.card->restartMilliseconds = 1000;
        auto problem = ApplyCardSettings(*device.card, *settings);
        // The device is still a local variable here, so a refusal leaves nothing behind and the
        // name stays free.
        if (problem) return Fail(*problem);
    } else if (!settings->empty()) {
        return Fail("a device that is no card takes only vid=, pid= and pad=");
    }
    // Has to come before the push, which moves the name out of `device`. The file is not written
    // here: the sync at the end of Handle sees a new device without one and puts it there.
    Log(device.name, std::string("added as ") + (isCard ? "card " : "device ") + folder.WindowsPathOf(device.fileName));
    devices.push_back(std::move(device));
    return "ok";
}

// Returns what is wrong, or nothing when all settings are in. Settings before a bad one have been
// applied by then, so callers pass a card they can throw away.
std::optional<std::string> CardBench::ApplyCardSettings(emulator::CardModel& card,
                                                        const std::map<std::string, std::string>& settings) {
    emulator::CardIdentity& identity = card.identity;
    // The card it comes back as starts from this card's identity once every
    // other setting is in, whatever the order of the keys.
    std::map<std::string, uint64_t> returnsAs;
    if (settings.count("trace") != 0) {
        // A recorded card: it answers as the trace says, whatever else is set.
        std::string problem;
        auto path = settings.find("trace-path");
        card.playback =
            emulator::PlaybackOfFile(settings.at("trace"), path == settings.end() ? "" : path->second, problem);
        if (!card.playback) return "trace " + settings.at("trace") + ": " + problem;
        // The early return means the other settings are neither applied nor checked once a trace
        // is given.
        return std::nullopt;
    }
    for (const auto& [key, value] : settings) {
        if (key == "version") {
            auto version = ParseVersion(value);
            if (!version) return "version " + value + " is neither 0x0000 to 0xFFFF nor M.m.p";
            identity.firmwareVersion = *version;
            continue;
        }
        if (key == "unique-text") {
            // The long form's 24 characters, sent as they are: what tells two
            // cards apart whose answers carry no serial number.
            if (value.size() != identity.uniqueText.size()) return "unique-text=" + value + " is not 24 characters";
            std::copy(value.begin(), value.end(), identity.uniqueText.begin());
            continue;
        }
        std::optional<uint64_t> number = ParseNumber(value, 0xFFFFFFFFu);
        // Empty for a number above 255. The key then matches no branch below and ends in the last
        // one, so type=256 is refused as out of range instead of being cut to 0.
        auto byte = [&]() -> std::optional<uint8_t> {
            if (!number || *number > 0xFF) return std::nullopt;
            return static_cast<uint8_t>(*number);
        };
        // Comes before the keys are looked at, so an unknown key with a word for its value, such
        // as colour=blue, is refused as not being a number.
        if (!number) return key + "=" + value + " is not a number";
        if (key == "type" && byte()) {
            identity.cardType = *byte();
        } else if (key == "serial") {
            identity.serialNumber = static_cast<uint32_t>(*number);
        } else if (key == "revision" && byte()) {
            identity.hardwareRevision = *byte();
        } else if (key == "mode" && byte()) {
            identity.mode = *byte();
        } else if (key == "length" && *number <= 64) {
            identity.answerLength = static_cast<uint32_t>(*number);
        } else if (key == "restart") {
            card.restartMilliseconds = static_cast<uint32_t>(*number);
        } else if (key == "never-returns" && *number <= 1) {
            card.neverReturns = *number == 1;
        } else if (key == "return-mode" && byte()) {
            card.returnMode = *byte();
        } else if (key == "keeps-old-firmware" && *number <= 1) {
            card.keepsOldFirmware = *number == 1;
        } else if ((key == "returns-as-type" && byte()) || key == "returns-as-serial" ||
                   (key == "returns-as-length" && *number <= 64)) {
            // Only noted for now: the map is walked in key order, and "returns-as-serial" comes
            // before "serial" and "type".
            returnsAs[key] = *number;
        } else {
            return "unknown or out-of-range setting " + key + "=" + value;
        }
    }
    // With serial=1001 and returns-as-serial=999 the card comes back as a copy of itself with
    // serial 999. Without any such key an identity set earlier stays as it was, even if the card's
    // own has changed.
    if (!returnsAs.empty()) {
        emulator::CardIdentity other = identity;
        for (const auto& [key, number] : returnsAs) {
            if (key == "returns-as-type") other.cardType = static_cast<uint8_t>(number);
            if (key == "returns-as-serial") other.serialNumber = static_cast<uint32_t>(number);
            if (key == "returns-as-length") {
                other.answerLength = static_cast<uint32_t>(number);
                other.uniqueText.fill('R');  // its own unique id, in case the answer carries only that
            }
        }
        card.returnsAs = other;
    }
    return std::nullopt;
}

std::string CardBench::ChangeCard(const Words& words) {
    Device* device = words.size() >= 2 ? Find(words[1]) : nullptr;
    if (device == nullptr || !device->card) return Fail("usage: set CARD SETTINGS...");
    auto settings = ParseSettings(words, 2);
    if (!settings) return Fail("a setting is given twice");
    // The copy starts from the card as it stands, so whatever the settings do not name carries
    // over.
    emulator::CardModel changed = *device->card;  // all of the settings or none
    auto problem = ApplyCardSettings(changed, *settings);
    if (problem) return Fail(*problem);
    *device->card = changed;
    std::string changes;
    for (size_t i = 2; i < words.size(); ++i) changes += " " + words[i];
    Log(device->name, "changed" + changes);
    return "ok";
}

// Sets one fault for one kind of request, in place of the kind's earlier one. Settings left out
// keep the defaults of emulator::Fault, and nothing reaches the card until the whole line has been
// accepted.
std::string CardBench::SetFault(const Words& words) {
    Device* device = words.size() >= 3 ? Find(words[1]) : nullptr;
    if (device == nullptr || !device->card) return Fail("usage: fault CARD KIND SETTINGS...");
    auto settings = ParseSettings(words, 3);
    if (!settings) return Fail("a setting is given twice");
    emulator::Fault fault;
    for (const auto& [key, value] : *settings) {
        if (key == "act-anyway") {
            fault.actAnyway = value == "1";
            continue;
        }
        // "always" is taken for any of the numeric settings and stands for the model's own
        // constant. Other values must fit in 32 bits, so the casts below lose nothing.
        auto number = value == "always" ? std::optional<uint64_t>(emulator::Always) : ParseNumber(value, 0xFFFFFFFFu);
        if (!number) return Fail(key + "=" + value + " is not a number");
        if (key == "error") {
            fault.error = static_cast<uint32_t>(*number);
        } else if (key == "skip") {
            fault.skip = static_cast<uint32_t>(*number);
        } else if (key == "times") {
            fault.times = static_cast<uint32_t>(*number);
        } else {
            return Fail("unknown fault setting " + key);
        }
    }
    const std::string& kind = words[2];
    // Opening a card and setting a pipe policy are no control requests and have faults of their
    // own. Any other kind must be a request name of the model, and its fault is kept under the
    // request byte.
    if (kind == "init") {
        device->card->initialiseFault = fault;
    } else if (kind == "policy") {
        device->card->pipePolicyFault = fault;
    } else if (auto request = RequestOfKind(kind)) {
        device->card->requestFaults[*request] = fault;
    } else {
        return Fail("unknown fault kind " + kind);
    }
    Log(device->name, "fault " + kind + " error=" + std::to_string(fault.error) +
                          " skip=" + std::to_string(fault.skip) + " times=" + std::to_string(fault.times));
    return "ok";
}

std::string CardBench::PlugOrUnplug(const Words& words, bool plug) {
    Device* device = words.size() == 2 ? Find(words[1]) : nullptr;
    if (device == nullptr) return Fail("usage: plug|unplug NAME");
    // Both the flag and the card are told, since Present needs both to agree. The file follows in
    // the sync at the end of Handle.
    device->plugged = plug;
    if (device->card) {
        if (plug) {
            // A card that comes back this way has a new generation, so handles from before the
            // unplugging stay stale: its file then reads "card1 1" instead of "card1 0".
            device->card->Reconnect();
        } else {
            device->card->Disconnect();
        }
    }
    Log(device->name, plug ? "plugged in" : "unplugged");
    return "ok";
}

std::string CardBench::SetLatencies(const Words& words) {
    auto settings = ParseSettings(words, 1);
    if (!settings) return Fail("a kind is given twice");
    for (const auto& [kind, value] : *settings) {
        auto ms = ParseNumber(value, 60000);
        // At most a minute, and only for kinds the table already has, so that a misspelt kind is
        // refused and not stored unused.
        if (!ms || latencies.find(kind) == latencies.end()) return Fail("latency " + kind + "=" + value);
        latencies[kind] = static_cast<int>(*ms);
    }
    return "ok";
}

std::string CardBench::State(const Words& words) {
    Device* device = words.size() == 2 ? Find(words[1]) : nullptr;
    if (device == nullptr) return Fail("usage: state NAME");
    // The position in the vector is what sessions store, so it serves to pick out this device's
    // sessions.
    size_t index = static_cast<size_t>(device - devices.data());
    int openSessions = 0;
    for (const auto& [id, session] : sessions) {
        // Freed sessions stay in the map and have to be left out of the count.
        if (session.device == index && !session.freed) ++openSessions;
    }
    std::ostringstream out;
    out << "ok present=" << (device->filePresent ? 1 : 0);
    if (device->card) {
        const emulator::CardModel& card = *device->card;
        // int{} makes the mode come out as a number; a byte-sized value would be written to the
        // stream as a character.
        out << " mode=" << int{card.identity.mode} << " version=" << Version(card.identity.firmwareVersion)
            << " restarts=" << card.restarts << " start=" << Hex(card.startPayload) << " blocks=" << card.blocks.size();
    }
    out << " sessions=" << openSessions << " files-open=" << device->filesOpen;
    return out.str();
}

// --- Plumbing ----------------------------------------------------------------------

CardBench::Device* CardBench::Find(const std::string& name) {
    // The pointer leads into the vector and holds only until a device is added, so it must not be
    // kept from one request to the next.
    for (Device& device : devices) {
        if (device.name == name) return &device;
    }
    return nullptr;
}

CardBench::Session* CardBench::FindSession(const std::string& word) {
    auto id = ParseNumber(word, 0xFFFFFFFFu);
    if (!id) return nullptr;
    auto found = sessions.find(static_cast<uint32_t>(*id));
    // A freed session is treated like one that never existed, so using it again and freeing it
    // twice both get the invalid-handle error.
    if (found == sessions.end() || found->second.freed) return nullptr;
    return &found->second;
}

// The playback's list of departures only has its new entries logged: departuresLogged remembers
// how far earlier calls came. Called right after the card has acted, so a departure stands in the
// log just before the request that caused it.
void CardBench::LogDepartures(Device& device) {
    if (!device.card || !device.card->playback) return;
    const auto& departures = device.card->playback->departures;
    for (; device.departuresLogged < departures.size(); ++device.departuresLogged) {
        Log(device.name, "departs from the trace: " + departures[device.departuresLogged]);
    }
}

// A device without a card is present as long as it is plugged in. A card is also asked with the
// current time, as it may be away on a restart.
bool CardBench::Present(Device& device) { return device.plugged && (!device.card || device.card->Present(clock())); }

void CardBench::Sync() {
    std::lock_guard<std::mutex> lock(mutex);
    SyncLocked();
}

// Compares each device with its file and acts only on a difference, so it can run as often as
// wanted. The caller must hold the mutex.
void CardBench::SyncLocked() {
    for (Device& device : devices) {
        bool present = Present(device);
        if (present == device.filePresent) continue;
        if (present) {
            uint32_t generation = device.card ? device.card->generation : 0;
            // The file holds the name and generation, such as "card1 1", the two words an init
            // request hands back. A device without a card has generation 0.
            if (!folder.Put(device.fileName, device.name + " " + std::to_string(generation) + "\n")) {
                Log(device.name, "cannot write its file in " + folder.UnixPath());
                // Leaves filePresent as it was, so the next sync tries to write the file again.
                continue;
            }
            std::string how = "present gen=" + std::to_string(generation);
            if (device.card) {
                how += " mode=" + std::to_string(device.card->identity.mode) +
                       " version=" + Version(device.card->identity.firmwareVersion);
            }
            Log(device.name, how);
        } else {
            folder.Remove(device.fileName);
            Log(device.name, "gone");
        }
        device.filePresent = present;
    }
}

// Called with the device file's name, not the device's. It changes only the count that State
// reports and the log; names that belong to no device are ignored.
void CardBench::NoteFileEvent(const std::string& fileName, bool opened) {
    std::lock_guard<std::mutex> lock(mutex);
    for (Device& device : devices) {
        if (device.fileName != fileName) continue;
        device.filesOpen += opened ? 1 : -1;
        Log(device.name, opened ? "file opened" : "file closed");
    }
}

// Meant for the end of a run: the devices stay plugged in and only their files go. A sync after
// this would find them present without a file and write the files again.
void CardBench::RemoveAllFiles() {
    std::lock_guard<std::mutex> lock(mutex);
    for (Device& device : devices) {
        if (device.filePresent) folder.Remove(device.fileName);
        device.filePresent = false;
    }
}

}  // namespace card_server
