// The range decoder checked against a second, deliberately plain reading of
// the decoding rules: no buffer, no symbol buckets, no refills, the stream
// addressed bit by bit from its start. Both decode the same streams from the
// same adaptation states, value by value, for every version split of the
// value coding (3909/3910 low-part split, 3950/3951 frame end, 3989/3990
// coding generation). The reference never shares code with the reader or
// with the fixture encoder, so a misreading common to those two shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "fixture/bit_writer.h"
#include "fixture/range_encoder.h"
#include "reader_harness.h"
#include "support/current_reference.h"

namespace {

using noxa_ape::KState;
using noxa_entropy_test::RangeStream;
using noxa_review::ReferenceRangeDecoder;

constexpr uint32_t kMarker = 0xA5C31234u;

// Residuals in segments of one magnitude each, from 0 up to 2^max_bits,
// with spikes far above the segment's level: those overflow the 63 coded
// symbols and take the escape. The spread walks k across its table.
std::vector<int32_t> residuals(size_t n, uint32_t max_bits, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int32_t> out;
    while (out.size() < n) {
        const uint32_t bits = rng() % (max_bits + 1);
        for (int j = 0; j < 40 && out.size() < n; ++j) {
            uint32_t b = bits;
            if (rng() % 50 == 0) b = std::min(max_bits, bits + 8);
            const uint32_t span = uint32_t(1) << b;
            const int32_t magnitude = int32_t(rng() % span);
            out.push_back(rng() % 2 ? magnitude : -magnitude);
        }
    }
    return out;
}

// One frame coded from the given residuals and starting state, followed by
// a marker word where the next frame's raw words would begin.
std::vector<uint8_t> coded_frame(const std::vector<int32_t>& values, int32_t version, KState start) {
    noxa_fixture::BitWriter out;
    noxa_fixture::RangeEncoder encoder(version);
    noxa_fixture::RangeState state{start.k, start.k_sum};
    encoder.begin_frame(out);
    for (int32_t v : values) encoder.encode_value(v, state);
    encoder.finish_frame();
    out.write_bits(kMarker, 32);
    return out.bytes();
}

struct Outcome {
    int compared = 0;
    int escapes = 0;
    int split_low_parts = 0;
    int whole_wide_low_parts = 0;
    int two_division_values = 0;
    uint64_t end_position = 0;
};

// Decodes one frame with both decoders from the same starting state and
// requires identical residuals, states, frame end and the raw word that
// follows the frame. The expected residuals are the reference's; that they
// are also the coded ones only confirms the stream is what was meant.
void compare_frame(const std::vector<int32_t>& values, int32_t version, KState start, Outcome& outcome) {
    const std::vector<uint8_t> stream = coded_frame(values, version, start);
    RangeStream real(stream, version);
    ReferenceRangeDecoder ref(stream, version);
    KState real_state = start;
    KState ref_state = start;
    real.reader.start_frame();
    ref.start_frame();
    for (size_t i = 0; i < values.size(); ++i) {
        int32_t expected = 0;
        ASSERT_TRUE(ref.decode_value(ref_state, expected)) << "version " << version << " value " << i;
        ASSERT_EQ(expected, values[i]) << "coded stream, version " << version << " value " << i;
        const int32_t got = real.reader.decode_value(real_state);
        ASSERT_EQ(got, expected) << "version " << version << " value " << i << " start k " << start.k;
        ASSERT_EQ(real_state.k, ref_state.k) << "version " << version << " value " << i;
        ASSERT_EQ(real_state.k_sum, ref_state.k_sum) << "version " << version << " value " << i;
        ++outcome.compared;
    }
    real.reader.finish_frame();
    ref.finish_frame();
    if (ref.position() < real.reader.buffer_bits()) {
        // No refill happened, so the reader's index is the stream position.
        EXPECT_EQ(real.reader.bit_index(), ref.position()) << "version " << version;
    }
    outcome.end_position = ref.position();
    EXPECT_EQ(ref.read_bits(32), kMarker) << "reference frame end, version " << version;
    EXPECT_EQ(real.reader.decode_typed(0, 0), kMarker) << "reader frame end, version " << version;
    outcome.escapes += ref.escapes;
    outcome.split_low_parts += ref.split_low_parts;
    outcome.whole_wide_low_parts += ref.whole_wide_low_parts;
    outcome.two_division_values += ref.two_division_values;
}

// Starting states across the k table, each with a sum inside the state's
// own band so that adaptation starts from a consistent place.
std::vector<KState> starting_states(uint32_t max_k) {
    std::vector<KState> states;
    for (uint32_t k = 0; k <= max_k; k += 3) {
        const uint32_t low = k == 0 ? 0u : uint32_t(1) << (k + 4);
        const uint32_t high = uint32_t(1) << (k + 5 > 31 ? 31 : k + 5);
        states.push_back(KState{k, low + (high - low) / 3});
    }
    states.push_back(KState{10, 16384});
    return states;
}

TEST(ReviewRangeCoding, KCodingMatchesThePlainReadingAtEverySplit) {
    // Up to 3909 the low part is one raw read of kk bits, which the range
    // can hold only up to about 23 bits; the later versions split it in two
    // and take residuals up to 2^29.
    struct Case {
        int32_t version;
        uint32_t max_bits;
    };
    const Case cases[] = {{3900, 21}, {3909, 21}, {3910, 29}, {3930, 29}, {3949, 29},
                          {3950, 29}, {3951, 29}, {3980, 29}, {3989, 29}};
    for (const Case& c : cases) {
        Outcome outcome;
        uint32_t seed = 1;
        for (const KState& start : starting_states(c.max_bits - 2)) {
            compare_frame(residuals(600, c.max_bits, seed++ * 7919u + uint32_t(c.version)), c.version, start, outcome);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(outcome.escapes, 0) << c.version;
        if (c.version >= 3910) {
            EXPECT_GT(outcome.split_low_parts, 0) << c.version;
        } else {
            EXPECT_GT(outcome.whole_wide_low_parts, 0) << c.version;
        }
    }
}

TEST(ReviewRangeCoding, DivisorCodingMatchesThePlainReading) {
    Outcome outcome;
    uint32_t seed = 11;
    for (const KState& start : starting_states(27)) {
        compare_frame(residuals(600, 29, seed++), 3990, start, outcome);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(outcome.escapes, 0);
    EXPECT_GT(outcome.two_division_values, 0);
}

TEST(ReviewRangeCoding, LongFramesAcrossRefillsMatchThePlainReading) {
    // A frame several times the reader's buffer: the refills in between must
    // be invisible in the values and in where the frame ends, also for the
    // 3950 frame end that steps back 16 bits.
    for (int32_t version : {3940, 3950, 3951, 3990}) {
        Outcome outcome;
        compare_frame(residuals(40000, 14, uint32_t(version)), version, KState{10, 16384}, outcome);
        if (HasFatalFailure()) return;
        EXPECT_GT(outcome.end_position, 3u * 131072u) << "the frame must span several refills, " << version;
    }
}

TEST(ReviewRangeCoding, DamagedStreamsDecodeLikeThePlainReading) {
    // Random bytes stand for damaged data: frequencies far beyond the model,
    // low above range, divisors of 1 (tiny sums) and of more than 16 bits
    // (huge sums). Value by value, the reader must give what the plain
    // reading gives, up to where the plain reading would divide by zero or
    // take a 32-bit shift (the rules leave those open).
    const KState starts[] = {{10, 16384}, {0, 0}, {1, 40}, {20, 1u << 25}, {27, 0xFFFFFFF0u}};
    for (int32_t version : {3900, 3909, 3910, 3950, 3951, 3980, 3989, 3990}) {
        int compared = 0;
        int escapes = 0;
        int two_division_values = 0;
        uint32_t seed = uint32_t(version);
        for (const KState& start : starts) {
            const std::vector<uint8_t> stream = noxa_entropy_test::random_bytes(12000, seed++);
            RangeStream real(stream, version);
            ReferenceRangeDecoder ref(stream, version);
            KState real_state = start;
            KState ref_state = start;
            real.reader.start_frame();
            ref.start_frame();
            for (int i = 0; i < 2000; ++i) {
                int32_t expected = 0;
                if (!ref.decode_value(ref_state, expected)) break;
                ASSERT_EQ(real.reader.decode_value(real_state), expected) << version << " value " << i;
                ASSERT_EQ(real_state.k_sum, ref_state.k_sum) << version << " value " << i;
                ASSERT_EQ(real_state.k, ref_state.k) << version << " value " << i;
                ASSERT_EQ(real.reader.bit_index(), ref.position()) << version << " value " << i;
                ++compared;
            }
            escapes += ref.escapes;
            two_division_values += ref.two_division_values;
        }
        EXPECT_GT(compared, 1000) << version;
        // Before 3990 an escape in random data mostly asks for a shift of 32
        // or more, where the comparison ends.
        if (version >= 3990) {
            EXPECT_GT(escapes, 0);
            EXPECT_GT(two_division_values, 0);
        }
    }
}

TEST(ReviewRangeCoding, FrameEndStepsBackOnlyUpTo3950) {
    // Worked by hand: after start_frame (two bytes) range is 128; finishing
    // at once takes three normalisation steps (range 128 -> 2^31), so the
    // frame ends at byte 5, and two bytes earlier for 3950 and below.
    const std::vector<uint8_t> stream(64, 0);
    for (int32_t version : {3900, 3949, 3950, 3951, 3990}) {
        RangeStream s(stream, version);
        s.reader.start_frame();
        s.reader.finish_frame();
        EXPECT_EQ(s.reader.bit_index(), version <= 3950 ? 24u : 40u) << version;
    }
}

}  // namespace
