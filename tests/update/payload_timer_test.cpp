/*
 * Checks which image bytes the start and block requests carry, and how the elapsed timer reads the
 * emulator's virtual counter. The timer tests zero counterFrequency first, since the engine caches
 * it from one test to the next.
 */
#include <gtest/gtest.h>

#include "emulator/emulator.h"
#include "update/elapsed_timer.h"
#include "update/update_payloads.h"

namespace {

TEST(StartPayload, IsTheHeaderTailWithTheReservedByteCleared) {
    uint8_t image[24] = {'m', 'v', 'p', 'k', 24, 0, 0, 0, 0x04, 0x05, 0x10, 0x01};
    for (int i = 12; i < 24; ++i) image[i] = static_cast<uint8_t>(i);
    uint8_t payload[StartPayloadLength];
    BuildStartPayload(image, payload);
    // Image bytes 8 to 23, with the 0x05 at offset 9 turned into 0.
    const uint8_t expected[16] = {0x04, 0x00, 0x10, 0x01, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    EXPECT_EQ(0, memcmp(payload, expected, 16));
}

TEST(BlockPayload, IsTheBlockWithoutItsLengthField) {
    uint8_t image[24 + 24 + 256] = {};
    for (size_t i = 24; i < sizeof image; ++i) image[i] = static_cast<uint8_t>(i);
    uint8_t payload[BlockPayloadCapacity];
    // 24 bytes of block header plus 256 of data, less the 4-byte length at offset 24, so the
    // payload starts at 28.
    EXPECT_EQ(BuildBlockPayload(image, 24, 256, payload), 276u);
    EXPECT_EQ(0, memcmp(payload, image + 28, 276));
}

TEST(ElapsedTimerOnTheCounter, MeasuresFromItsRestart) {
    emulator::Reset();
    counterFrequency = 0;
    ElapsedTimer timer{};
    EXPECT_EQ(ElapsedSeconds(timer), 0.0);  // never started
    Restart(timer);
    emulator::AdvanceMilliseconds(5000);
    EXPECT_DOUBLE_EQ(ElapsedSeconds(timer), 5.0);
    emulator::AdvanceMilliseconds(1);
    EXPECT_GT(ElapsedSeconds(timer), 5.0);
}

TEST(ElapsedTimerOnTheCounter, AnUnreadableFrequencyGivesZeroAndIsReadAgain) {
    emulator::Reset();
    counterFrequency = 0;
    emulator::SetCounterFrequency(0);
    ElapsedTimer timer{};
    Restart(timer);
    emulator::AdvanceMilliseconds(2000);
    EXPECT_EQ(ElapsedSeconds(timer), 0.0);
    emulator::SetCounterFrequency(emulator::CounterFrequency);
    // Restart kept its counter reading without a frequency, so the 2000 ms already passed still
    // count.
    EXPECT_DOUBLE_EQ(ElapsedSeconds(timer), 2.0);
}

}  // namespace
