// Round trips through the range encoder of the fixture library and the
// range decoder: every sequence must come back exactly, and consecutive
// frames must start where the decoder's finish_frame leaves its position.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fixture/bit_writer.h"
#include "fixture/range_encoder.h"
#include "reader_harness.h"

namespace {

using noxa_entropy_test::RangeStream;
using noxa_fixture::BitWriter;
using noxa_fixture::RangeEncoder;
using noxa_fixture::RangeState;

constexpr int32_t kLargest = 1 << 30;
constexpr int32_t kSmallest = -((1 << 30) - 1);

// Named residual sequences covering the paths of both codings.
struct Sequence {
    std::string name;
    std::vector<int32_t> values;
};

std::vector<Sequence> sequences(bool wide) {
    std::vector<Sequence> out;
    std::mt19937 rng(1234);
    auto noise = [&](int32_t amplitude, size_t n) {
        std::uniform_int_distribution<int32_t> d(-amplitude, amplitude);
        std::vector<int32_t> v(n);
        for (auto& x : v) x = d(rng);
        return v;
    };
    out.push_back({"empty", {}});
    out.push_back({"single zero", {0}});
    out.push_back({"small mix", {0, 1, -1, 2, -2, 3, -3, 0, 0, 7, -8}});
    out.push_back({"zeros", std::vector<int32_t>(3000, 0)});
    out.push_back({"noise 16-bit", noise(30000, 4000)});
    out.push_back({"noise small", noise(40, 4000)});
    std::vector<int32_t> jumps;
    for (int i = 0; i < 400; ++i) {
        for (int32_t v : {0, 0, 1, -1, 0}) jumps.push_back(v);
        jumps.push_back(i % 2 ? 25000 : -25000);
        if (i % 50 == 0) jumps.push_back(i % 100 ? 1 << 20 : -(1 << 20));
    }
    out.push_back({"sudden jumps", jumps});
    std::vector<int32_t> ramp;  // drives k up and back down
    for (int i = 0; i < 2000; ++i) ramp.push_back((i % 2 ? 1 : -1) * (i < 1000 ? i * 300 : (2000 - i) * 300));
    out.push_back({"ramp", ramp});
    if (wide) {
        // Values up to the extremes of the coding; the running sum climbs to
        // where the divisor passes 2^16 and the escape carries 32 bits.
        std::vector<int32_t> extremes = {kLargest, kSmallest, kLargest, 0, 0, kSmallest, 1, -1};
        for (int i = 0; i < 300; ++i) extremes.push_back(i % 3 == 0 ? kLargest - i : (i % 3 == 1 ? kSmallest + i : i));
        for (int i = 0; i < 300; ++i) extremes.push_back(0);
        out.push_back({"extremes", extremes});
        out.push_back({"noise 24-bit", noise(1 << 23, 3000)});
        out.push_back({"noise 28-bit", noise(1 << 28, 3000)});
    }
    return out;
}

// Versions across the edges where the coding changes.
const int32_t kVersions[] = {3900, 3909, 3910, 3949, 3950, 3951, 3989, 3990, 3999};

// One frame per sequence, back to back, each preceded by a raw word the
// way the frame decoder reads its check word.
std::vector<uint8_t> encode_frames(int32_t version, const std::vector<std::vector<int32_t>>& frames,
                                   std::vector<uint32_t>* frame_starts) {
    BitWriter out;
    RangeEncoder encoder(version);
    for (size_t f = 0; f < frames.size(); ++f) {
        if (frame_starts) frame_starts->push_back(out.bit_position());
        out.write_bits(0xC0DE0000u + uint32_t(f), 32);
        RangeState state;
        RangeEncoder::reset_state(state);
        encoder.begin_frame(out);
        for (int32_t v : frames[f]) encoder.encode_value(v, state);
        encoder.finish_frame();
    }
    out.write_bits(0xE0Du, 32);  // a final raw word after the last frame
    return out.bytes();
}

// The coding from 3900 to 3909 cannot carry low parts of 24 bits or more
// in one piece, so its encoder refuses very wide values.
bool wide_values_allowed(int32_t version) { return version >= 3910; }

TEST(RangeRoundTrip, EverySequenceAtEveryVersionEdge) {
    for (int32_t version : kVersions) {
        for (const Sequence& s : sequences(wide_values_allowed(version))) {
            SCOPED_TRACE(std::to_string(version) + " " + s.name);
            RangeStream in(encode_frames(version, {s.values}, nullptr), version);
            ASSERT_EQ(in.reader.decode_typed(0, 0), 0xC0DE0000u);
            noxa_ape::KState state;
            in.reader.reset_state(state);
            in.reader.start_frame();
            uint32_t lowest_sum = state.k_sum, highest_sum = state.k_sum;
            for (size_t i = 0; i < s.values.size(); ++i) {
                const int32_t got = in.reader.decode_value(state);
                ASSERT_EQ(got, s.values[i]) << "value " << i;
                lowest_sum = std::min(lowest_sum, state.k_sum);
                highest_sum = std::max(highest_sum, state.k_sum);
            }
            in.reader.finish_frame();
            EXPECT_EQ(in.reader.decode_typed(0, 0), 0xE0Du);
            // The sequences reach the divisor coding's edges: a divisor of 1
            // (sum below 64) and the two-division path (sum of 2^21 or more).
            if (s.name == "zeros") {
                EXPECT_LT(lowest_sum, 64u);
            }
            if (s.name == "extremes") {
                EXPECT_GE(highest_sum, 1u << 21);
            }
        }
    }
}

TEST(RangeRoundTrip, TwoChannelStatesInterleaved) {
    // The frame decoder alternates two KStates over one coded stream.
    std::mt19937 rng(7);
    std::vector<int32_t> x(3000), y(3000);
    for (auto& v : x) v = int32_t(rng() % 2001) - 1000;
    for (auto& v : y) v = int32_t(rng() % 200001) - 100000;
    for (int32_t version : {3930, 3950, 3990}) {
        SCOPED_TRACE(version);
        BitWriter out;
        RangeEncoder encoder(version);
        RangeState sx, sy;
        RangeEncoder::reset_state(sx);
        RangeEncoder::reset_state(sy);
        encoder.begin_frame(out);
        for (size_t i = 0; i < x.size(); ++i) {
            encoder.encode_value(y[i], sy);
            encoder.encode_value(x[i], sx);
        }
        encoder.finish_frame();
        RangeStream in(out.bytes(), version);
        noxa_ape::KState kx, ky;
        in.reader.reset_state(kx);
        in.reader.reset_state(ky);
        in.reader.start_frame();
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(in.reader.decode_residual(ky), y[i]) << i;
            ASSERT_EQ(in.reader.decode_residual(kx), x[i]) << i;
        }
        EXPECT_EQ(ky.k, sy.k);
        EXPECT_EQ(ky.k_sum, sy.k_sum);
        EXPECT_EQ(kx.k, sx.k);
        EXPECT_EQ(kx.k_sum, sx.k_sum);
    }
}

TEST(RangeRoundTrip, ConsecutiveFramesStartWhereFinishFrameLeavesThePosition) {
    std::mt19937 rng(99);
    // Many frames, several long enough to cross refills of the 16 KB buffer.
    std::vector<std::vector<int32_t>> frames;
    for (int f = 0; f < 24; ++f) {
        const size_t n = f % 4 == 0 ? 12000 : size_t(rng() % 300);
        std::vector<int32_t> v(n);
        for (auto& x : v) x = int32_t(rng() % 60001) - 30000;
        frames.push_back(v);
    }
    for (int32_t version : {3900, 3930, 3950, 3951, 3990}) {
        SCOPED_TRACE(version);
        RangeStream in(encode_frames(version, frames, nullptr), version);
        for (size_t f = 0; f < frames.size(); ++f) {
            // The raw word in front of each frame names it: reading it back
            // proves that the frame starts exactly at the decoder's position.
            ASSERT_EQ(in.reader.decode_typed(0, 0), 0xC0DE0000u + f) << "frame " << f;
            std::vector<int32_t> got(frames[f].size());
            in.reader.decode_array(got.data(), int32_t(got.size()), 0);
            ASSERT_EQ(got, frames[f]) << "frame " << f;
        }
        EXPECT_EQ(in.reader.decode_typed(0, 0), 0xE0Du);
    }
}

TEST(RangeRoundTrip, FrameEndPositionMatchesTheWriterAt3950And3951) {
    // The same values code identically at 3950 and 3951; only the frame end
    // differs: 3950 leaves its last two bytes to the next frame's word.
    const std::vector<int32_t> values = {5, -3, 100, 0, 0, 0, -700, 12};
    uint32_t ends[2] = {0, 0};
    for (int32_t version : {3950, 3951}) {
        SCOPED_TRACE(version);
        BitWriter out;
        RangeEncoder encoder(version);
        RangeState state;
        RangeEncoder::reset_state(state);
        out.write_bits(0x12345678u, 32);
        encoder.begin_frame(out);
        for (int32_t v : values) encoder.encode_value(v, state);
        encoder.finish_frame();
        const uint32_t end = out.bit_position();
        ends[version - 3950] = end;
        out.write_bits(0xFFFFFFFFu, 32);  // the next frame's word, all ones

        RangeStream in(out.bytes(), version);
        in.reader.decode_typed(0, 0);
        noxa_ape::KState k;
        in.reader.reset_state(k);
        in.reader.start_frame();
        for (int32_t v : values) ASSERT_EQ(in.reader.decode_value(k), v);
        in.reader.finish_frame();
        EXPECT_EQ(in.reader.bit_index(), end);
        EXPECT_EQ(in.reader.decode_typed(0, 0), 0xFFFFFFFFu);
    }
    EXPECT_EQ(ends[1] - ends[0], 16u);
}

TEST(RangeRoundTrip, RefillJustBeforeTheEndOfA3950Frame) {
    // A frame of zeros ends with values so cheap that they read no byte.
    // Placed in the buffer so that the refill before one of its last values
    // leaves the position within 16 bits of a word start and the frame then
    // ends within those bits, the 16-bit step back of 3950 reaches behind
    // the refill point: the bytes there must still be in the buffer.
    const int32_t version = 3950;
    const uint32_t threshold = 130560;
    int hazards = 0;
    for (size_t n = 200; n < 400; ++n) {
        BitWriter out;
        RangeEncoder enc(version);
        RangeState st;
        RangeEncoder::reset_state(st);
        out.write_bits(0xC0DE0000u, 32);
        enc.begin_frame(out);
        for (size_t i = 0; i < n; ++i) enc.encode_value(0, st);
        enc.finish_frame();
        out.write_bits(0xC0DE0001u, 32);
        const std::vector<uint8_t> frame = out.bytes();

        // Where each value starts and where the frame ends, in stream bits.
        RangeStream probe(frame, version);
        probe.reader.decode_typed(0, 0);
        noxa_ape::KState k;
        probe.reader.reset_state(k);
        probe.reader.start_frame();
        std::vector<uint32_t> starts;
        for (size_t i = 0; i < n; ++i) {
            starts.push_back(probe.reader.bit_index());
            probe.reader.decode_value(k);
        }
        probe.reader.finish_frame();
        const uint32_t unstepped_end = probe.reader.bit_index() + 16;

        // Padding by whole words keeps the word structure. For each padding
        // that puts the frame end near the threshold: the first value that
        // starts past the threshold refills; a plain refill would leave
        // only start % 32 bits behind the position.
        for (uint32_t pad_words = (threshold - unstepped_end) / 32 - 2;
             pad_words < (threshold - unstepped_end) / 32 + 3; ++pad_words) {
            const uint32_t shift = 32 * pad_words;
            size_t i = 0;
            while (i < n && starts[i] + shift <= threshold) ++i;
            if (i == n) continue;
            const uint32_t kept = (starts[i] + shift) % 32;
            if (kept + (unstepped_end - starts[i]) >= 16) continue;
            ++hazards;
            std::vector<uint8_t> file(4 * size_t(pad_words), 0xAA);
            file.insert(file.end(), frame.begin(), frame.end());
            noxa_ape::MemorySource source(file);
            noxa_ape::RangeBitReader reader(&source, version, int32_t(file.size()));
            reader.fill_at(0, int32_t(shift));
            ASSERT_EQ(reader.decode_typed(0, 0), 0xC0DE0000u);
            std::vector<int32_t> got(n, 7);
            reader.decode_array(got.data(), int32_t(n), 0);
            EXPECT_EQ(got, std::vector<int32_t>(n, 0)) << n;
            EXPECT_EQ(reader.decode_typed(0, 0), 0xC0DE0001u) << n << " " << pad_words;
        }
    }
    EXPECT_GT(hazards, 0);
}

TEST(RangeRoundTrip, ReadingAStreamWithTheWrongEndRuleLosesTheNextFrame) {
    // A 3950 stream read as 3951 starts the next frame two bytes late: the
    // end rule is what keeps frames in step.
    const std::vector<std::vector<int32_t>> frames = {{1, 2, 3, 4, 5}, {6, 7, 8}};
    RangeStream in(encode_frames(3950, frames, nullptr), 3951);
    in.reader.decode_typed(0, 0);
    std::vector<int32_t> got(5);
    in.reader.decode_array(got.data(), 5, 0);
    EXPECT_EQ(got, frames[0]);
    EXPECT_NE(in.reader.decode_typed(0, 0), 0xC0DE0001u);
}

TEST(RangeRoundTrip, EncoderRefusesResidualsOutsideTheCoding) {
    BitWriter out;
    RangeEncoder encoder(3990);
    RangeState state;
    RangeEncoder::reset_state(state);
    encoder.begin_frame(out);
    EXPECT_THROW(encoder.encode_value(-(1 << 30), state), noxa_fixture::FixtureError);
    EXPECT_THROW(encoder.encode_value(INT32_MIN, state), noxa_fixture::FixtureError);
    EXPECT_THROW(encoder.encode_value(INT32_MAX, state), noxa_fixture::FixtureError);
    EXPECT_NO_THROW(encoder.encode_value(1 << 30, state));
}

}  // namespace
