// The word buffer shared by both readers: bit order, refills, positioning
// and the end of the data, and the factory's choice of reader and sizes.
#include <gtest/gtest.h>

#include <vector>

#include "container/memory_source.h"
#include "entropy/bit_reader.h"
#include "entropy/legacy_bit_reader.h"
#include "entropy/range_bit_reader.h"
#include "reader_harness.h"

namespace {

using noxa_ape::MemorySource;
using noxa_ape::RangeBitReader;
using noxa_entropy_test::FakeInfo;

// Little-endian words 0x00010203, 0x04050607, ... as file bytes.
std::vector<uint8_t> counting_words(size_t words) {
    std::vector<uint8_t> out;
    for (size_t w = 0; w < words; ++w) {
        const uint32_t v = uint32_t(4 * w) << 24 | uint32_t(4 * w + 1) << 16 | uint32_t(4 * w + 2) << 8 |
                           uint32_t(4 * w + 3);
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
    }
    return out;
}

TEST(BitReader, ReadsWordsMostSignificantBitFirst) {
    MemorySource src(counting_words(8));
    RangeBitReader r(&src, 3990, 32);
    ASSERT_EQ(r.fill_at(0, 0), 0);
    EXPECT_EQ(r.read_bits(32), 0x00010203u);  // a whole word at a boundary
    EXPECT_EQ(r.read_bits(4), 0x0u);
    EXPECT_EQ(r.read_bits(8), 0x40u);
    EXPECT_EQ(r.read_bits(20), 0x50607u);
    // Across a boundary: the low 12 bits of 0x08090A0B, then 8 of 0x0C0D0E0F.
    r.read_bits(20);
    EXPECT_EQ(r.read_bits(20), 0xA0B0Cu);
    EXPECT_EQ(r.bit_index(), 104u);
    r.align_to_byte();
    EXPECT_EQ(r.bit_index(), 104u);
    r.read_bits(1);
    r.align_to_byte();
    EXPECT_EQ(r.bit_index(), 112u);
    EXPECT_EQ(r.read_bits(0), 0u);   // nothing to read
    EXPECT_EQ(r.read_bits(33), 0u);  // beyond a word: refused
    EXPECT_EQ(r.bit_index(), 112u);
}

TEST(BitReader, FillAtPositionsByByteAndBit) {
    MemorySource src(counting_words(8));
    RangeBitReader r(&src, 3990, 32);
    ASSERT_EQ(r.fill_at(8, 8), 0);  // word 2, one byte in
    EXPECT_EQ(r.read_bits(24), 0x090A0Bu);
    EXPECT_EQ(src.position(), 32);  // everything up to the end was read
    // -1 keeps the source where it is: nothing left, so all zeros.
    ASSERT_EQ(r.fill_at(-1, 0), 0);
    EXPECT_EQ(r.read_bits(32), 0u);
    ASSERT_EQ(r.fill_at(24, 0), 0);
    EXPECT_EQ(r.read_bits(32), 0x18191A1Bu);
    // Without a data end the source's short read is reported.
    RangeBitReader unlimited(&src, 3990, 0);
    ASSERT_EQ(unlimited.fill_at(28, 0), 1000);
    EXPECT_EQ(unlimited.read_bits(32), 0x1C1D1E1Fu);
    EXPECT_EQ(unlimited.read_bits(32), 0u);
    EXPECT_EQ(r.read_bits(32), 0x1C1D1E1Fu);
    EXPECT_EQ(r.fill_at(-5, 0), 1000);  // a seek the source refuses
}

TEST(BitReader, DataEndStopsReadsAndZeroFills) {
    MemorySource src(counting_words(8));
    RangeBitReader r(&src, 3990, 10);  // compressed data ends at byte 10
    ASSERT_EQ(r.fill_at(0, 0), 0);
    EXPECT_EQ(src.position(), 10);
    r.read_bits(32);
    EXPECT_EQ(r.read_bits(32), 0x04050607u);
    EXPECT_EQ(r.read_bits(32), 0x00000A0Bu);  // file bytes 8 and 9 are the last
    EXPECT_EQ(r.read_bits(32), 0u);
    // At or past data_end (a damaged table), a refill reads nothing at all.
    const uint64_t calls = src.read_calls();
    ASSERT_EQ(r.fill_at(20, 0), 0);
    EXPECT_EQ(src.read_calls(), calls);
    EXPECT_EQ(src.position(), 20);
    EXPECT_EQ(r.read_bits(32), 0u);
}

TEST(BitReader, UnknownSizeReadsToTheEndAndReportsTheShortRead) {
    MemorySource src(counting_words(3));
    src.hide_size(true);
    RangeBitReader r(&src, 3990, 0);
    EXPECT_EQ(r.fill_at(0, 0), 1000);
    EXPECT_EQ(r.read_bits(32), 0x00010203u);
    r.read_bits(32);
    r.read_bits(32);
    EXPECT_EQ(r.read_bits(32), 0u);
}

TEST(BitReader, RefillKeepsUnreadWordsAndTopsUp) {
    // A buffer of 16384 bytes over a longer source: reading across the end
    // of the data area refills and continues seamlessly.
    const size_t words = 3 * 4096 + 7;
    MemorySource src(counting_words(words));
    RangeBitReader r(&src, 3990, 0);
    ASSERT_EQ(r.fill_at(0, 0), 0);
    for (size_t w = 0; w < words; ++w) {
        const uint32_t expected = uint32_t(4 * w) << 24 | uint32_t(4 * w + 1) << 16 | uint32_t(4 * w + 2) << 8 |
                                  uint32_t(4 * w + 3);
        r.read_bits(3);
        const uint32_t got = r.read_bits(29);
        ASSERT_EQ(got, expected & 0x1FFFFFFFu) << "word " << w;
    }
    EXPECT_LT(r.bit_index(), r.buffer_bits());
}

TEST(BitReader, RefillCannotRecoverAPositionFarPastTheDataArea) {
    MemorySource src(counting_words(8));
    RangeBitReader r(&src, 3990, 0);
    r.fill_at(0, 0);
    r.fill_at(-1, 0x7FFFFFF0);  // a hostile bit index
    EXPECT_EQ(r.refill(), 1000);
    // Reads there are zeros and never leave the buffer.
    for (int i = 0; i < 500; ++i) ASSERT_EQ(r.read_bits(32), 0u);
    EXPECT_LT(r.bit_index(), r.buffer_bits() + 32u * noxa_ape::BitReader::kSpareWords);
}

TEST(BitReaderFactory, ChoosesTheReaderAndItsSizeByVersion) {
    struct Case {
        int32_t version;
        int64_t blocks_per_frame;
        bool legacy;
        int32_t bytes;
        uint32_t threshold_gap;
    };
    const Case cases[] = {
        {3990, 73728, false, 16384, 512},    {3900, 73728, false, 16384, 512},
        {3899, 73728, true, 262144, 512},    {3891, 9216, true, 262144, 512},
        {3890, 9216, true, 65536, 512},      {3881, 73728, true, 65536, 512},
        {3880, 9216, true, 262144, 131072},  {3880, 73728, true, 524288, 131072},
        {3800, 41943, true, 262144, 131072}, {3800, 41944, true, 524288, 131072},
        {3200, 0, true, 262144, 131072},     {3200, int64_t(1) << 40, true, 1 << 24, 131072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        FakeInfo info(counting_words(4), 0, c.blocks_per_frame);
        auto reader = noxa_ape::create_bit_reader(info, c.version);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->version(), c.version);
        EXPECT_EQ(reader->buffer_bytes(), c.bytes);
        if (c.legacy) {
            auto* legacy = dynamic_cast<noxa_ape::LegacyBitReader*>(reader.get());
            ASSERT_NE(legacy, nullptr);
            EXPECT_EQ(legacy->refill_threshold(), legacy->buffer_bits() - c.threshold_gap);
        } else {
            auto* range = dynamic_cast<noxa_ape::RangeBitReader*>(reader.get());
            ASSERT_NE(range, nullptr);
            EXPECT_EQ(range->refill_threshold(), range->buffer_bits() - c.threshold_gap);
        }
    }
}

TEST(BitReaderFactory, DataEndFromSizeAndTerminatingBytes) {
    struct Case {
        size_t bytes;
        bool hide_size;
        int64_t terminating;
        int32_t data_end;
    };
    const Case cases[] = {
        {400, false, 0, 400},
        {400, false, 150, 250},
        {400, true, 150, 0},
        {400, false, 900, 0},
    };
    for (const Case& c : cases) {
        FakeInfo info(std::vector<uint8_t>(c.bytes, 0), c.terminating);
        info.source.hide_size(c.hide_size);
        auto reader = noxa_ape::create_bit_reader(info, 3990);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->data_end(), c.data_end);
    }
}

TEST(BitReaderFactory, NoSourceGivesNoReader) {
    class NoSource final : public noxa_ape::InfoSource {
        int64_t get_info(int32_t, int64_t, int64_t) override { return 0; }
    } info;
    EXPECT_EQ(noxa_ape::create_bit_reader(info, 3990), nullptr);
    EXPECT_EQ(noxa_ape::create_bit_reader(info, 3800), nullptr);
}

}  // namespace
