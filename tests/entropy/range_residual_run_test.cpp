// Runs of residuals (decode_residuals_as) against the same values decoded
// one at a time: a run keeps the coder in registers and refills inside the
// loop, which must change nothing of values, states or stream position,
// however the values are cut into runs, for one channel and for pairs, on
// coded streams and on damaged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "fixture/bit_writer.h"
#include "fixture/range_encoder.h"
#include "reader_harness.h"

namespace {

using noxa_ape::KState;
using noxa_entropy_test::RangeStream;

struct Decoded {
    std::vector<int32_t> first;
    std::vector<int32_t> second;
    KState first_state;
    KState second_state;
    uint32_t bit_index;
};

constexpr KState kStart{10, 16384};

template <bool DivisorCoded>
Decoded one_at_a_time(const std::vector<uint8_t>& stream, int32_t version, bool pairs, int32_t blocks) {
    RangeStream in(stream, version);
    Decoded d{{}, {}, kStart, kStart, 0};
    in.reader.start_frame();
    for (int32_t i = 0; i < blocks; ++i) {
        d.first.push_back(in.reader.decode_residual_as<DivisorCoded, false>(d.first_state));
        if (pairs) d.second.push_back(in.reader.decode_residual_as<DivisorCoded, false>(d.second_state));
    }
    d.bit_index = in.reader.bit_index();
    return d;
}

template <bool DivisorCoded>
Decoded in_runs(const std::vector<uint8_t>& stream, int32_t version, bool pairs, int32_t blocks, uint32_t seed) {
    RangeStream in(stream, version);
    Decoded d{std::vector<int32_t>(size_t(blocks)), {}, kStart, kStart, 0};
    if (pairs) d.second.resize(size_t(blocks));
    std::mt19937 rng(seed);
    in.reader.start_frame();
    for (int32_t done = 0; done < blocks;) {
        // Runs of 0 to 4096 blocks, so both short and buffer-spanning ones.
        const int32_t n = std::min<int32_t>(blocks - done, int32_t(rng() % 2 ? rng() % 8 : rng() % 4097));
        in.reader.decode_residuals_as<DivisorCoded>(n, d.first_state, d.first.data() + done,
                                                    pairs ? &d.second_state : nullptr,
                                                    pairs ? d.second.data() + done : nullptr);
        done += n;
    }
    d.bit_index = in.reader.bit_index();
    return d;
}

std::vector<uint8_t> coded_stream(int32_t version, int32_t values) {
    std::mt19937 rng{uint32_t(version)};
    noxa_fixture::BitWriter out;
    noxa_fixture::RangeEncoder encoder(version);
    noxa_fixture::RangeState x{kStart.k, kStart.k_sum};
    noxa_fixture::RangeState y{kStart.k, kStart.k_sum};
    encoder.begin_frame(out);
    for (int32_t i = 0; i < values; ++i) {
        // Quiet and loud stretches, so the divisor and k move over their ranges.
        const int32_t amplitude = (i / 3000) % 2 ? 30000 : 60;
        encoder.encode_value(int32_t(rng() % (2 * amplitude + 1)) - amplitude, i % 2 ? y : x);
    }
    encoder.finish_frame();
    return out.bytes();
}

template <bool DivisorCoded>
void expect_same(const std::vector<uint8_t>& stream, int32_t version, bool pairs, int32_t blocks) {
    const Decoded a = one_at_a_time<DivisorCoded>(stream, version, pairs, blocks);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const Decoded b = in_runs<DivisorCoded>(stream, version, pairs, blocks, seed);
        ASSERT_EQ(b.first, a.first) << version << " pairs " << pairs;
        ASSERT_EQ(b.second, a.second) << version << " pairs " << pairs;
        EXPECT_EQ(b.first_state.k_sum, a.first_state.k_sum);
        EXPECT_EQ(b.first_state.k, a.first_state.k);
        EXPECT_EQ(b.second_state.k_sum, a.second_state.k_sum);
        EXPECT_EQ(b.second_state.k, a.second_state.k);
        EXPECT_EQ(b.bit_index, a.bit_index);
    }
}

TEST(RangeResidualRun, RunsDecodeLikeSingleValuesAcrossRefills) {
    for (int32_t version : {3950, 3980, 3990}) {
        SCOPED_TRACE(version);
        // Coded pairs (the encoder alternates the channels) well past one
        // buffer of the reader, then damaged bytes in both channel layouts.
        const std::vector<uint8_t> coded = coded_stream(version, 60000);
        ASSERT_GT(coded.size(), 3u * size_t(noxa_ape::RangeBitReader::kBufferBytes));
        const std::vector<uint8_t> damaged = noxa_entropy_test::random_bytes(70000, uint32_t(version));
        if (version >= 3990) {
            expect_same<true>(coded, version, true, 30000);
            expect_same<true>(damaged, version, true, 20000);
            expect_same<true>(damaged, version, false, 30000);
        } else {
            expect_same<false>(coded, version, true, 30000);
            expect_same<false>(damaged, version, true, 20000);
            expect_same<false>(damaged, version, false, 30000);
        }
    }
}

}  // namespace
