// Any text given as a trace to play back (the card server's trace=FILE, the
// Linux emulated cards'): it is read or refused by line, and the card played
// back from it answers a host that makes the trace's own requests, with any
// room for each answer, never with more than that room, and never
// overflows its clock. The first bytes choose the rooms; the rest is the trace.
#include <string>

#include "emulator/cards/cards.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    uint8_t rooms[8];
    for (uint8_t& room : rooms) room = input.Byte();
    std::vector<uint8_t> rest = input.Rest();
    std::string text(rest.begin(), rest.end());

    std::string problem;
    auto cards = emulator::ReadTrace(text, problem);
    if (!cards) {
        FUZZ_CHECK(problem.compare(0, 5, "line ") == 0);
        return 0;
    }
    size_t turn = 0;
    for (const auto& [path, events] : *cards) {
        emulator::CardModel card;
        card.playback = std::make_shared<emulator::TracePlayback>();
        card.playback->events = events;
        int64_t now = 0;
        for (const emulator::TraceEvent& event : events) {
            FUZZ_CHECK(event.data.size() <= event.setup.length);
            now += rooms[turn++ % 8];
            switch (event.kind) {
                case emulator::TraceEvent::Kind::Open:
                    card.Open(now);
                    break;
                case emulator::TraceEvent::Kind::Claim:
                    card.Initialise(now, card.generation);
                    break;
                case emulator::TraceEvent::Kind::Close:
                    break;
                case emulator::TraceEvent::Kind::Transfer: {
                    bool in = (event.setup.requestType & 0x80) != 0;
                    uint32_t room = in ? rooms[turn % 8] : static_cast<uint32_t>(event.data.size());
                    emulator::CardModel::Outcome outcome =
                        card.Transfer(now, card.generation, event.setup, in ? nullptr : event.data.data(), room);
                    FUZZ_CHECK(!in || outcome.dataIn.size() <= room);
                    break;
                }
            }
        }
    }
    return 0;
}
