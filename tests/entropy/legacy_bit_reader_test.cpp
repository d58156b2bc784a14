// The legacy Rice-code reader on hand-built bit strings: the worked values
// of both generations and the escape, the version splits, and damaged data.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fixture/bit_writer.h"
#include "fixture/rice_encoder.h"
#include "reader_harness.h"

namespace {

using noxa_entropy_test::LegacyStream;
using noxa_entropy_test::stream_of_bits;
using noxa_fixture::BitWriter;

// A unary code written out by hand: zeros, the 1 bit, k low bits.
void code(BitWriter& w, uint32_t zeros, uint32_t low, uint32_t k) {
    w.write_zeros(zeros);
    w.write_bits(1, 1);
    w.write_bits(low, k);
}

TEST(LegacyBitReader, ReadUnaryAndTypedValues) {
    LegacyStream a(stream_of_bits("00110"), 3800);
    EXPECT_EQ(a.reader.read_unary(2), 10u);
    EXPECT_EQ(a.reader.bit_index(), 5u);

    LegacyStream b(stream_of_bits("1 000000000000000000000000000000"), 3800);
    EXPECT_EQ(b.reader.decode_typed(1, 30), 0u);
    EXPECT_EQ(b.reader.bit_index(), 31u);

    LegacyStream c(stream_of_bits("01 000000000000000000000000000101 1011 101101"), 3800);
    EXPECT_EQ(c.reader.decode_typed(1, 30), (1u << 30) + 5u);
    EXPECT_EQ(c.reader.decode_typed(2, 4), 11u);
    EXPECT_EQ(c.reader.decode_typed(2, 6), 45u);
    const uint32_t at = c.reader.bit_index();
    EXPECT_EQ(c.reader.decode_typed(2, 0), 0u);
    EXPECT_EQ(c.reader.decode_typed(2, 33), 0u);
    EXPECT_EQ(c.reader.decode_typed(3, 8), 0u);
    EXPECT_EQ(c.reader.bit_index(), at);

    LegacyStream d(stream_of_bits("1100 0000 0000 0000 0000 0000 0000 0011"), 3800);
    EXPECT_EQ(d.reader.decode_typed(0, 0), 0xC0000003u);
}

TEST(LegacyBitReader, FirstGenerationTakesKFromTheFirstCodes) {
    // Codes 1000, 2000, 1500, 500, 0 (k = 10) sum to 5000, so the sixth code
    // is read with k = bit_length(500) = 9; 600 then gives 5600 and the
    // seventh is read with bit_length((5600 / 6) >> 1) = 9 as well.
    BitWriter w;
    for (uint32_t c : {1000u, 2000u, 1500u, 500u, 0u}) code(w, c >> 10, c & 1023u, 10);
    code(w, 600 >> 9, 600 & 511u, 9);
    code(w, 0, 7, 9);
    LegacyStream in(w.bytes(), 3859);
    std::vector<int32_t> v(7);
    in.reader.decode_array(v.data(), 7, 0);
    EXPECT_EQ(v, (std::vector<int32_t>{-500, -1000, -750, -250, 0, -300, 4}));
    EXPECT_EQ(in.reader.bit_index(), w.bit_position());
}

TEST(LegacyBitReader, FirstGenerationWindowStartsFromTheSumOf64Codes) {
    // 64 codes of 1000 sum to 64000: the window phase starts with K = 9.
    BitWriter w;
    const std::vector<int32_t> head(64, -500);  // code 1000 each
    noxa_fixture::encode_legacy_array(w, 3859, head.data(), 64);
    code(w, 1234 >> 9, 1234 & 511u, 9);
    LegacyStream in(w.bytes(), 3859);
    std::vector<int32_t> v(65);
    in.reader.decode_array(v.data(), 65, 0);
    EXPECT_EQ(v[64], -617);
    EXPECT_EQ(v[0], -500);
    EXPECT_EQ(in.reader.bit_index(), w.bit_position());
}

TEST(LegacyBitReader, SecondGenerationStepsKFromTheDecayingSum) {
    // A first code of 1024 keeps k at 10; a first code of 0 drops it to 9.
    BitWriter keep;
    code(keep, 1, 0, 10);
    code(keep, 0, 5, 10);
    LegacyStream a(keep.bytes(), 3860);
    std::vector<int32_t> v(2);
    a.reader.decode_array(v.data(), 2, 0);
    EXPECT_EQ(v, (std::vector<int32_t>{-512, 3}));

    BitWriter drop;
    code(drop, 0, 0, 10);
    code(drop, 0, 5, 9);
    LegacyStream b(drop.bytes(), 3890);
    b.reader.decode_array(v.data(), 2, 0);
    EXPECT_EQ(v, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(b.reader.bit_index(), drop.bit_position());
}

TEST(LegacyBitReader, EscapeOfLongZeroRunsStartsAt3881) {
    // 20 zeros and the 1 bit, then 0b10101010101010: from 3881 k rises to
    // 14 and zeros drop to 4, code (4 << 14) | 0x2AAA; 3880 reads 20 zeros
    // with k = 10 and takes only the first 10 of those bits.
    const auto bits = stream_of_bits("00000000000000000000 1 10101010101010");
    int32_t v = 0;
    LegacyStream escape(bits, 3881);
    escape.reader.decode_array(&v, 1, 0);
    EXPECT_EQ(v, -((4 << 14 | 0x2AAA) >> 1));
    EXPECT_EQ(escape.reader.bit_index(), 35u);
    LegacyStream plain(bits, 3880);
    plain.reader.decode_array(&v, 1, 0);
    EXPECT_EQ(v, -((20 << 10 | 0x2AA) >> 1));
    EXPECT_EQ(plain.reader.bit_index(), 31u);
}

TEST(LegacyBitReader, SecondGenerationStartsEveryCallAfresh) {
    // Two arrays of the same codes read the same way, whatever the first
    // call left in k.
    BitWriter w;
    std::vector<int32_t> big(40, 20000), out(40);
    noxa_fixture::encode_legacy_array(w, 3870, big.data(), 40);
    noxa_fixture::encode_legacy_array(w, 3870, big.data(), 40);
    LegacyStream in(w.bytes(), 3870);
    in.reader.decode_array(out.data(), 40, 0);
    EXPECT_EQ(out, big);
    in.reader.decode_array(out.data(), 40, 0);
    EXPECT_EQ(out, big);
}

TEST(LegacyBitReader, VersionsWithoutArrayCodingLeaveTheArray) {
    for (int32_t version : {3891, 3899}) {
        LegacyStream in(noxa_entropy_test::random_bytes(64, 1), version);
        std::vector<int32_t> v = {7, 8, 9};
        in.reader.decode_array(v.data(), 3, 0);
        EXPECT_EQ(v, (std::vector<int32_t>{7, 8, 9}));
        EXPECT_EQ(in.reader.bit_index(), 0u);
    }
    LegacyStream none(noxa_entropy_test::random_bytes(64, 2), 3859);
    none.reader.decode_array(nullptr, 0, 0);
    EXPECT_EQ(none.reader.bit_index(), 0u);
}

TEST(LegacyBitReader, ScanReachingTheDataAreaEndStopsTheWindowPhase) {
    // The 65th code's 1 bit is the very last bit of the data area: its 9
    // low bits come from the zero spare words, and the 66th scan finds no
    // code, so the array keeps that position's raw code and the rest.
    const uint32_t area_bits = 262144u * 8u;
    BitWriter w;
    const std::vector<int32_t> head(64, -500);
    noxa_fixture::encode_legacy_array(w, 3859, head.data(), 64);
    const uint32_t zeros = area_bits - 1 - w.bit_position();
    w.write_zeros(zeros);
    w.write_bits(1, 1);
    LegacyStream in(w.bytes(), 3859);
    std::vector<int32_t> v(67, 12345);
    in.reader.decode_array(v.data(), 67, 0);
    EXPECT_EQ(v[0], -500);
    EXPECT_EQ(v[1], 1000);  // still the raw code
    EXPECT_EQ(v[64], int32_t(zeros << 9));
    EXPECT_EQ(v[65], 12345);
    EXPECT_EQ(v[66], 12345);
    EXPECT_EQ(in.reader.bit_index(), area_bits + 9);
}

// Bits that push both generations to their limits: long zero runs (large
// codes, k and the window sum far beyond valid data) mixed with noise.
std::vector<uint8_t> hostile_stream(uint32_t seed, size_t bytes) {
    std::mt19937 rng(seed);
    BitWriter w;
    while (w.byte_length() < bytes) {
        switch (rng() % 4) {
            case 0: w.write_zeros(rng() % 200000); break;
            case 1: w.write_zeros(16 * (rng() % 12)); break;
            default: w.write_bits(rng(), 32); break;
        }
    }
    return w.bytes();
}

TEST(LegacyBitReader, HostileStreamsNeverLeaveTheBufferOrTables) {
    for (int32_t version : {3200, 3800, 3859, 3860, 3880, 3881, 3890}) {
        SCOPED_TRACE(version);
        LegacyStream in(hostile_stream(uint32_t(version), 1 << 20), version);
        std::vector<int32_t> v(30000);
        for (int frame = 0; frame < 12; ++frame) {
            if (version > 3800) in.reader.align_to_byte();
            in.reader.decode_typed(0, 0);
            in.reader.decode_typed(1, 30);
            in.reader.decode_typed(2, 4);
            in.reader.decode_array(v.data(), int32_t(v.size()), frame % 2 ? 4000 : 0);
            in.reader.decode_array(v.data(), 100, 0);
            ASSERT_LE(in.reader.bit_index(), in.reader.buffer_bits() + 32u * noxa_ape::BitReader::kSpareWords);
        }
        // All ones: every code is as short as it gets.
        LegacyStream ones(std::vector<uint8_t>(4096, 0xFF), version);
        ones.reader.decode_array(v.data(), 5000, 0);
        // All zeros: no code at all.
        LegacyStream zeros(std::vector<uint8_t>(4096, 0), version);
        v.assign(5000, 1);
        zeros.reader.decode_array(v.data(), 5000, 0);
        if (version >= 3860) {
            EXPECT_EQ(v[4999], 0);
        }
    }
}

}  // namespace
