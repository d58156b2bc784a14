/*
 * Checks a rolling buffer that keeps past values readable at negative offsets from a cursor.
 * create() zeroes the storage and puts the cursor at index history. Each advance_and_roll() moves
 * it one entry on, until a full window sends it back to that index with the past entries carried
 * along.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "predict/history_window.h"

namespace noxa_ape {
namespace {

TEST(HistoryWindow, FlushZeroesHistoryAndCursorEntry) {
    HistoryWindow<int32_t> window;
    window.create(512, 8);
    for (int32_t k = -8; k <= 0; ++k) window[k] = 77;
    window.flush();
    EXPECT_EQ(window.position(), 8);
    for (int32_t k = -8; k <= 0; ++k) EXPECT_EQ(window[k], 0) << "offset " << k;
}

// Writes 1, 2, 3 … at the cursor and checks that the last `history` values
// stay reachable through every roll, including a history longer than the
// window, where the carried entries overlap their destination.
void check_carries_history(int32_t window_size, int32_t history) {
    HistoryWindow<int16_t> window;
    window.create(window_size, history);
    // Long enough for three rolls: a window of 512 gets 1541 values, rolls after 512, 1024 and
    // 1536, and fills even a history of 1280.
    for (int32_t n = 1; n <= 3 * window_size + 5; ++n) {
        window[0] = static_cast<int16_t>(n);
        window.advance_and_roll();
        ASSERT_GE(window.position(), history);
        ASSERT_LE(window.position(), history + window_size - 1);
        for (int32_t back = 1; back <= history; ++back) {
            // Entries older than the first write still hold the zeros from create(): after 3
            // values, 3 back is 1 and 4 back is 0.
            const int32_t expected = n - back + 1 > 0 ? n - back + 1 : 0;
            ASSERT_EQ(window[-back], expected) << "after " << n << " values, " << back << " back";
        }
    }
}

TEST(HistoryWindow, RollsCarryTheHistory) {
    check_carries_history(512, 8);
    check_carries_history(512, 256);
    check_carries_history(512, 1280);
}

TEST(HistoryWindow, RollsExactlyWhenTheWindowIsFull) {
    HistoryWindow<int16_t> window;
    window.create(512, 16);
    for (int32_t n = 0; n < 511; ++n) window.advance_and_roll();
    EXPECT_EQ(window.position(), 16 + 511);
    window.advance_and_roll();
    EXPECT_EQ(window.position(), 16);
}

TEST(HistoryWindow, CreateReplacesStorage) {
    HistoryWindow<int32_t> window;
    window.create(512, 8);
    window[0] = 5;
    window.create(64, 32);
    EXPECT_EQ(window.window(), 64);
    EXPECT_EQ(window.history(), 32);
    EXPECT_EQ(window.position(), 32);
    for (int32_t k = -32; k <= 0; ++k) EXPECT_EQ(window[k], 0);
}

TEST(HistoryWindow, RefusesSizesWithoutRoomForTheCursor) {
    HistoryWindow<int32_t> window;
    EXPECT_THROW(window.create(0, 8), int);
    EXPECT_THROW(window.create(512, -1), int);
    // One entry and no history is accepted, and a single advance already fills that window.
    window.create(1, 0);
    window[0] = 3;
    window.advance_and_roll();
    EXPECT_EQ(window.position(), 0);
}

}  // namespace
}  // namespace noxa_ape
