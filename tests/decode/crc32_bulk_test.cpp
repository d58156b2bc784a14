// The bulk CRC-32 update, which folds eight bytes per step: every length and
// start offset around the step size, and any split of a buffer into pieces,
// give the byte-by-byte result.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decode/crc32.h"

namespace noxa_ape {
namespace {

// The reference for the tests below. It uses the one-byte overload and neither presets nor inverts
// the value, so bulk and single updates can be compared from any starting value.
uint32_t byte_by_byte(uint32_t crc, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) crc = crc32_update(crc, bytes[i]);
    return crc;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(Crc32Bulk, EveryLengthAndStartOffsetMatchesByteUpdates) {
    const std::vector<uint8_t> bytes = random_bytes(64, 5);
    // Eight offsets cover each alignment to the step size. Lengths from 0 up include the empty
    // buffer, which must leave the value as it was, and those too short for a single step.
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t size = 0; size + offset <= 48; ++size) {
            // A different starting value for each length shows that the incoming value is really
            // folded in.
            const uint32_t start = 0x12345678u * static_cast<uint32_t>(size + 1);
            EXPECT_EQ(crc32_update(start, bytes.data() + offset, size),
                      byte_by_byte(start, bytes.data() + offset, size))
                << "offset " << offset << " size " << size;
        }
    }
}

TEST(Crc32Bulk, PiecesFoldLikeTheWhole) {
    // 4099 is 512 * 8 + 3, so the whole buffer ends with three bytes that do not fill a step.
    const std::vector<uint8_t> bytes = random_bytes(4099, 8);
    const uint32_t whole = crc32_update(0xFFFFFFFFu, bytes.data(), bytes.size());
    EXPECT_EQ(whole, byte_by_byte(0xFFFFFFFFu, bytes.data(), bytes.size()));
    std::mt19937 random(2);
    for (int trial = 0; trial < 20; ++trial) {
        uint32_t crc = 0xFFFFFFFFu;
        size_t at = 0;
        while (at < bytes.size()) {
            // Pieces have 0 to 36 bytes; an empty one does not advance the loop and must not
            // change the value.
            const size_t piece = std::min<size_t>(bytes.size() - at, random() % 37);
            crc = crc32_update(crc, bytes.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(crc, whole);
    }
}

}  // namespace
}  // namespace noxa_ape
