// mvupdate's cards, each on a thread of its own, under ThreadSanitizer in the
// tsan preset: eight cards at once on a console, two of them failing, while
// Ctrl+C arrives from yet another thread. The cards restart quickly: the
// emulator's clock is one for all threads, every poll of any card moves it,
// and a slow machine must not let one card's wait run out while its thread
// is kept from the processor.
#include <thread>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "platform/console.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/json_document.h"

namespace {

using namespace cli_test;

using CliThreads = CliFixture;

TEST_F(CliThreads, EightCardsAtOnceEachEndAsItsOwnFaultsSay) {
    emulator::SetConsoleAttached(true);
    std::vector<emulator::DeviceId> cards;
    for (uint32_t i = 0; i < 8; ++i) {
        cards.push_back(Plug(std::u16string(1, static_cast<char16_t>(u'a' + i)), TestCard().Serial(100 + i)));
        emulator::ChangeCard(cards.back(), [](emulator::CardModel& m) { m.restartMilliseconds = 100; });
    }
    emulator::ChangeCard(cards[2], [](emulator::CardModel& m) {
        m.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 3, 1};
    });
    emulator::ChangeCard(cards[5], [](emulator::CardModel& m) {
        m.requestFaults[emulator::ModelStartUpdateRequest] = emulator::Fault{31};
    });
    // While the cards are written: once the two that fail have begun (a
    // Ctrl+C before any card begins stops them all, and nothing fails).
    std::thread interrupter([&cards] {
        while (emulator::CardState(cards[2]).switchRequests.empty() ||
               emulator::CardState(cards[5]).switchRequests.empty()) {
            std::this_thread::yield();
        }
        emulator::SendConsoleEvent(platform::CTRL_C_EVENT);
    });
    CliRun run = Run(u"update --all");
    interrupter.join();
    EXPECT_EQ(run.exitCode, 1u);
    for (uint32_t i = 0; i < 8; ++i) {
        emulator::CardModel state = emulator::CardState(cards[i]);
        if (i == 2 || i == 5) {
            EXPECT_NE(state.identity.firmwareVersion, 0x0121) << i;
        } else if (!state.switchRequests.empty()) {
            // A card not begun before the interrupt is left as it was.
            EXPECT_EQ(state.identity.firmwareVersion, 0x0121) << i;
        }
    }
}

// Ctrl+C from another thread while the cards' threads begin: each card has
// either begun (and is updated) or never begins (and hears nothing), and
// the document says which; the handler and the threads share what a card's
// start is (BeginCard), with no race for ThreadSanitizer to find.
TEST_F(CliThreads, ACardBegunOrNotIsToldSoWhateverMomentCtrlCComes) {
    for (uint32_t round = 0; round < 6; ++round) {
        Restart();
        std::vector<emulator::DeviceId> cards;
        for (uint32_t i = 0; i < 8; ++i) {
            cards.push_back(Plug(std::u16string(1, static_cast<char16_t>(u'a' + i)), TestCard().Serial(100 + i)));
            emulator::ChangeCard(cards.back(), [](emulator::CardModel& m) { m.restartMilliseconds = 100; });
        }
        // Once the first update thread is asked for (after the eight that
        // ask the cards who they are), a little later each round.
        std::thread interrupter([round] {
            while (emulator::ThreadsStarted() < 9) std::this_thread::yield();
            for (uint32_t i = 0; i < round * 200; ++i) std::this_thread::yield();
            emulator::SendConsoleEvent(platform::CTRL_C_EVENT);
        });
        CliRun run = Run(u"update --all --json");
        interrupter.join();
        std::string error;
        std::optional<json_test::Value> document = json_test::ParseJson(run.out, &error);
        ASSERT_TRUE(document) << error << run.out;
        bool anyNotStarted = false;
        for (uint32_t i = 0; i < 8; ++i) {
            std::string result = (*document)["cards"][i]["result"].text;
            emulator::CardModel state = emulator::CardState(cards[i]);
            anyNotStarted |= result == "notStarted";
            if (result == "notStarted") {
                EXPECT_TRUE(state.switchRequests.empty()) << round << " card " << i;
            } else {
                EXPECT_EQ(result, "updated") << round << " card " << i;
                EXPECT_EQ(state.identity.firmwareVersion, 0x0121) << round << " card " << i;
            }
        }
        EXPECT_EQ(run.exitCode, anyNotStarted ? 130u : 0u) << round;
        EXPECT_EQ((*document)["exitCode"].number, run.exitCode);
    }
}

}  // namespace
