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

namespace {

using namespace cli_test;

using CliThreads = CliFixture;

TEST_F(CliThreads, EightCardsAtOnceEachEndAsItsOwnFaultsSay) {
    emulator::SetConsoleAttached(true);
    std::vector<emulator::DeviceId> cards;
    for (uint32_t i = 0; i < 8; ++i) {
        cards.push_back(
            Plug(std::u16string(1, static_cast<char16_t>(u'a' + i)), CardMode::Application, 1, 0x0110, 100 + i));
        emulator::ChangeCard(cards.back(), [](emulator::CardModel& m) { m.restartMilliseconds = 100; });
    }
    emulator::ChangeCard(cards[2], [](emulator::CardModel& m) {
        m.requestFaults[emulator::ModelWriteBlockRequest] = emulator::Fault{31, 3, 1};
    });
    emulator::ChangeCard(cards[5], [](emulator::CardModel& m) {
        m.requestFaults[emulator::ModelStartUpdateRequest] = emulator::Fault{31};
    });
    std::thread interrupter([] { emulator::SendConsoleEvent(platform::CTRL_C_EVENT); });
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

}  // namespace
