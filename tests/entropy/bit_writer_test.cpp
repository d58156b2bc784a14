// The fixture's bit writer must lay bits out exactly as the readers take
// them: most significant first within 32-bit words stored little-endian.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fixture/bit_writer.h"
#include "reader_harness.h"

namespace {

using noxa_fixture::BitWriter;

TEST(BitWriter, WordsAreLittleEndianAndFilledFromTheTop) {
    BitWriter w;
    w.write_bits(0xA, 4);
    w.write_bits(0x1234567, 28);
    w.write_bits(1, 1);
    EXPECT_EQ(w.bit_position(), 33u);
    EXPECT_EQ(w.byte_length(), 5u);
    // The first two fields form the word 0xA1234567, stored low byte first. The lone 1 bit tops a
    // second word, so bytes() returns eight bytes while byte_length() counts five.
    EXPECT_EQ(w.bytes(), (std::vector<uint8_t>{0x67, 0x45, 0x23, 0xA1, 0, 0, 0, 0x80}));
    w.align_to_byte();
    EXPECT_EQ(w.bit_position(), 40u);
    w.align_to_word();
    EXPECT_EQ(w.bit_position(), 64u);
    // Bits 4 to 7 hold the 1 of 0xA1, so that byte becomes 0xAF.
    w.overwrite_bits(4, 0xF, 4);
    EXPECT_EQ(w.bytes()[3], 0xAF);
    // Bits 62 to 65 would run past the 64 written so far.
    EXPECT_THROW(w.overwrite_bits(62, 0, 4), std::invalid_argument);
    EXPECT_THROW(w.write_bits(0, 33), std::invalid_argument);
}

TEST(BitWriter, RandomFieldsReadBackThroughTheReader) {
    std::mt19937 rng(17);
    BitWriter w;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t n = 1 + rng() % 32;
        // Shifting a 32-bit value by 32 is undefined, so a full-width draw skips the mask.
        const uint32_t v = n == 32 ? uint32_t(rng()) : uint32_t(rng()) & ((1u << n) - 1u);
        w.write_bits(v, n);
        if (i % 100 == 0) w.write_zeros(rng() % 90);
    }
    // The same generator replays the widths, values and zero runs.
    noxa_entropy_test::LegacyStream in(w.bytes(), 3800, 73728);
    std::mt19937 replay(17);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t n = 1 + replay() % 32;
        const uint32_t v = n == 32 ? uint32_t(replay()) : uint32_t(replay()) & ((1u << n) - 1u);
        ASSERT_EQ(in.reader.read_bits(n), v) << i;
        if (i % 100 == 0) {
            const uint32_t zeros = replay() % 90;
            // A run can reach 89 bits, but read_bits returns 0 without advancing for widths above
            // 32, so zeros are read singly.
            for (uint32_t z = 0; z < zeros; ++z) ASSERT_EQ(in.reader.read_bits(1), 0u);
        }
    }
}

}  // namespace
