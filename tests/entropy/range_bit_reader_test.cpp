// The range decoder's own behaviour: values worked out by hand from the
// decoding rules, frame priming and ending, the version splits, and
// damaged streams that must neither fault nor leave the tables.
#include <gtest/gtest.h>

#include <vector>

#include "container/memory_source.h"
#include "entropy/range_bit_reader.h"
#include "fixture/bit_writer.h"
#include "fixture/range_encoder.h"
#include "reader_harness.h"

namespace {

using noxa_ape::KState;
using noxa_entropy_test::random_bytes;
using noxa_entropy_test::RangeStream;

std::vector<uint8_t> all_ones(size_t n) { return std::vector<uint8_t>(n, 0xFF); }

KState fresh(noxa_ape::RangeBitReader& r) {
    KState s;
    r.reset_state(s);
    return s;
}

TEST(RangeBitReader, ConstructionSizesAndResetState) {
    noxa_ape::MemorySource src(std::vector<uint8_t>(64, 0));
    noxa_ape::RangeBitReader r(&src, 3990, 64);
    EXPECT_EQ(r.buffer_bits(), 131072u);
    EXPECT_EQ(r.refill_threshold(), 130560u);
    KState s{3, 4};
    r.reset_state(s);
    EXPECT_EQ(s.k, 10u);
    EXPECT_EQ(s.k_sum, 16384u);
}

TEST(RangeBitReader, SymbolSearchStartsNoLaterThanTheSymbol) {
    // The search starts at the symbol of its run of 64 frequencies; for
    // every frequency (and the out-of-model ones of damaged data) it must
    // land on the smallest symbol whose bound lies above the frequency.
    for (const noxa_ape::RangeModel* m : {&noxa_ape::kModelA, &noxa_ape::kModelB}) {
        for (uint32_t f = 0; f < 70000; ++f) {
            uint32_t expected = 0;
            while (expected < 63 && f >= m->cum[expected + 1]) ++expected;
            uint32_t sym = m->first_in_bucket[f < 65536u ? f >> 6 : 1023u];
            ASSERT_LE(sym, expected) << f;
            while (f >= m->search[sym]) ++sym;
            ASSERT_EQ(sym, expected) << f;
        }
    }
}

TEST(RangeBitReader, AllOnesStreamAt3990TakesTheFullEscape) {
    // Worked by hand: after priming, low = 2^31 - 1 and range = 2^31, so the
    // frequency is 65535, symbol 63; both 16-bit overflow parts are 65535,
    // the base (divisor 512) is 511, and v = 0xFFFFFFFF x 512 + 511 wraps to
    // 0xFFFFFFFF, which maps to 0. (v + 1) / 2 is then 0, so k_sum only
    // decays: 16384 - 512 = 15872, below 2^14, and k drops to 9.
    RangeStream in(all_ones(64), 3990);
    KState s = fresh(in.reader);
    in.reader.start_frame();
    EXPECT_EQ(in.reader.bit_index(), 16u);
    EXPECT_EQ(in.reader.decode_value(s), 0);
    EXPECT_EQ(s.k_sum, 15872u);
    EXPECT_EQ(s.k, 9u);
    // Bytes: 2 priming, 3 + 2 + 2 + 2 normalising.
    EXPECT_EQ(in.reader.bit_index(), 88u);
}

TEST(RangeBitReader, AllOnesStreamAt3950SplitsAThirtyOneBitLowPart) {
    // Symbol 63 again; kk = raw(5) = 31; from 3910 the low 16 bits come
    // first (65535), then 15 high bits (32767): v = 2^31 - 1, residual 2^30.
    // (v + 1) / 2 as a signed number is -2^30, so k_sum wraps upward and k
    // climbs one step.
    RangeStream in(all_ones(64), 3950);
    KState s = fresh(in.reader);
    in.reader.start_frame();
    EXPECT_EQ(in.reader.decode_value(s), 1 << 30);
    EXPECT_EQ(s.k_sum, 16384u - 512u - (1u << 30));
    EXPECT_EQ(s.k, 11u);
    EXPECT_EQ(in.reader.bit_index(), 72u);
}

TEST(RangeBitReader, ThirtyOneBitLowPartBefore3910CannotDivideByZero) {
    // At 3909 the same 31-bit low part is read in one piece, which shifts
    // the range (2^26) to 0. The narrowest interval stands in: v is the
    // whole low register (2^26 - 1), and decoding goes on.
    RangeStream in(all_ones(256), 3909);
    KState s = fresh(in.reader);
    in.reader.start_frame();
    EXPECT_EQ(in.reader.decode_value(s), (1 << 25));
    for (int i = 0; i < 20; ++i) in.reader.decode_value(s);
    in.reader.finish_frame();
    EXPECT_LE(s.k, 27u);
}

TEST(RangeBitReader, LowPartSplitChangesAt3910) {
    // A value whose low part needs more than 16 bits decodes only with the
    // rule of the version that wrote it.
    const std::vector<int32_t> values = {0x155555, -0x12345, 0x1F0F0F, 5};
    for (int32_t written : {3909, 3910}) {
        noxa_fixture::BitWriter out;
        noxa_fixture::RangeEncoder enc(written);
        noxa_fixture::RangeState st;
        enc.reset_state(st);
        enc.begin_frame(out);
        for (int32_t v : values) enc.encode_value(v, st);
        enc.finish_frame();
        for (int32_t read_as : {3909, 3910}) {
            RangeStream in(out.bytes(), read_as);
            KState s = fresh(in.reader);
            in.reader.start_frame();
            std::vector<int32_t> got;
            for (size_t i = 0; i < values.size(); ++i) got.push_back(in.reader.decode_value(s));
            if (read_as == written) {
                EXPECT_EQ(got, values);
            } else {
                EXPECT_NE(got, values) << "written " << written << " read as " << read_as;
            }
        }
    }
}

TEST(RangeBitReader, StartAndFinishFrameWithoutValues) {
    // start_frame aligns, skips one byte and takes the next; with no value
    // decoded, finish_frame counts the three normalisations of range 128.
    for (int32_t version : {3950, 3951}) {
        RangeStream in(random_bytes(64, 5), version);
        in.reader.read_bits(3);
        in.reader.start_frame();
        EXPECT_EQ(in.reader.bit_index(), 24u);
        in.reader.finish_frame();
        EXPECT_EQ(in.reader.bit_index(), version <= 3950 ? 32u : 48u);
    }
}

TEST(RangeBitReader, DecodeTypedReadsOnlyRawWords) {
    RangeStream in(noxa_entropy_test::stream_of_bits("1010 0000 0000 0000 0000 0000 0000 0001 1"), 3990);
    EXPECT_EQ(in.reader.decode_typed(2, 8), 0u);
    EXPECT_EQ(in.reader.decode_typed(1, 8), 0u);
    EXPECT_EQ(in.reader.bit_index(), 0u);
    EXPECT_EQ(in.reader.decode_typed(0, 0), 0xA0000001u);
    EXPECT_EQ(in.reader.bit_index(), 32u);
}

TEST(RangeBitReader, GarbageNeverFaultsAndKStaysInItsTable) {
    // Random bytes decode to nonsense, but every version's path must stay
    // inside the buffer and the tables, across refills and frame ends.
    for (int32_t version : {3900, 3909, 3910, 3950, 3951, 3990}) {
        SCOPED_TRACE(version);
        RangeStream in(random_bytes(70000, uint32_t(version)), version);
        for (int frame = 0; frame < 40; ++frame) {
            KState x = fresh(in.reader), y = fresh(in.reader);
            in.reader.decode_typed(0, 0);
            in.reader.start_frame();
            for (int i = 0; i < 3000; ++i) {
                in.reader.decode_value(x);
                in.reader.decode_value(y);
                ASSERT_LE(x.k, 27u);
                ASSERT_LE(y.k, 27u);
            }
            in.reader.finish_frame();
            ASSERT_LT(in.reader.bit_index(), in.reader.buffer_bits() + 32u * noxa_ape::BitReader::kSpareWords);
        }
    }
}

TEST(RangeBitReader, OutOfTableStatesAreHeldInside) {
    // A caller's state beyond the table, or a sum at the top of the range,
    // never indexes past the 28 bounds.
    RangeStream in(random_bytes(4096, 11), 3990);
    in.reader.start_frame();
    KState wild{200, 0xFFFFFFF0u};
    for (int i = 0; i < 100; ++i) {
        in.reader.decode_value(wild);
        ASSERT_LE(wild.k, 27u);
    }
    RangeStream in_k(random_bytes(4096, 12), 3980);
    in_k.reader.start_frame();
    KState top{27, 0xFFFFFFFFu};
    for (int i = 0; i < 100; ++i) {
        in_k.reader.decode_value(top);
        ASSERT_LE(top.k, 27u);
    }
}

TEST(RangeBitReader, DecodingPastTheEndOfTheDataReadsZerosInsideTheBuffer) {
    // A short stream whose data ends early: the reader refills from nothing
    // and keeps decoding zeros; a position stranded beyond any refill (a
    // wild fill_at) stays inside the spare words.
    RangeStream in(random_bytes(100, 3), 3990);
    KState s = fresh(in.reader);
    in.reader.start_frame();
    for (int i = 0; i < 200000; ++i) in.reader.decode_value(s);
    in.reader.finish_frame();
    EXPECT_LT(in.reader.bit_index(), in.reader.buffer_bits());

    in.reader.fill_at(0, -8);  // a bit index far beyond the data area
    for (int i = 0; i < 1000; ++i) {
        in.reader.decode_value(s);
        ASSERT_LT(in.reader.bit_index(), in.reader.buffer_bits() + 32u * noxa_ape::BitReader::kSpareWords);
    }
    in.reader.finish_frame();
    EXPECT_EQ(in.reader.decode_typed(0, 0), 0u);
}

}  // namespace
