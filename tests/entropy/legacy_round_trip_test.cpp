// Round trips through the legacy Rice encoders of the fixture library and
// the legacy reader: every generation and version edge, single arrays of
// every length class, and frames back to back with their header fields.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixture/bit_writer.h"
#include "fixture/rice_encoder.h"
#include "reader_harness.h"

namespace {

using noxa_entropy_test::LegacyStream;
using noxa_fixture::BitWriter;

const int32_t kVersions[] = {3200, 3800, 3801, 3859, 3860, 3880, 3881, 3890};

struct Sequence {
    std::string name;
    std::vector<int32_t> values;
};

std::vector<Sequence> sequences() {
    std::mt19937 rng(42);
    auto noise = [&](int32_t amplitude, size_t n) {
        std::uniform_int_distribution<int32_t> d(-amplitude, amplitude);
        std::vector<int32_t> v(n);
        for (auto& x : v) x = d(rng);
        return v;
    };
    std::vector<Sequence> out;
    out.push_back({"one", {-3}});
    out.push_back({"five", {0, 1, -1, 700, -9000}});
    out.push_back({"six", {5, 5, 5, 5, 5, 100000}});
    out.push_back({"sixty-four", noise(3000, 64)});
    out.push_back({"sixty-five", noise(3000, 65)});
    out.push_back({"noise 16-bit", noise(32767, 5000)});
    out.push_back({"noise small", noise(3, 5000)});
    out.push_back({"zeros", std::vector<int32_t>(3000, 0)});
    std::vector<int32_t> jumps;  // K down to 0, then a sudden large value
    for (int i = 0; i < 30; ++i) {
        jumps.insert(jumps.end(), 200, 0);
        jumps.push_back(i % 2 ? 30000 : -30000);
        jumps.push_back(1);
    }
    out.push_back({"jumps after silence", jumps});
    std::vector<int32_t> wide;
    for (int i = 0; i < 2000; ++i) wide.push_back(int32_t((i % 7 - 3) * 50000 + i));
    wide.push_back(1 << 22);
    wide.push_back(-(1 << 22));
    out.push_back({"wide", wide});
    return out;
}

TEST(LegacyRoundTrip, EverySequenceAtEveryVersionEdge) {
    for (int32_t version : kVersions) {
        for (const Sequence& s : sequences()) {
            SCOPED_TRACE(std::to_string(version) + " " + s.name);
            BitWriter w;
            noxa_fixture::encode_legacy_array(w, version, s.values.data(), int32_t(s.values.size()));
            w.write_bits(0x5A5A5A5Au, 32);
            LegacyStream in(w.bytes(), version);
            std::vector<int32_t> got(s.values.size(), 99);
            in.reader.decode_array(got.data(), int32_t(got.size()), 0);
            ASSERT_EQ(got, s.values);
            EXPECT_EQ(in.reader.decode_typed(0, 0), 0x5A5A5A5Au);
        }
    }
}

TEST(LegacyRoundTrip, EscapeOnlyFrom3881) {
    // Long zero runs: from 3881 the encoder raises k by escapes, so the
    // same values take fewer bits; the other reader misreads them.
    std::vector<int32_t> v(100, 0);
    v.push_back(1 << 14);
    v.push_back(5);
    BitWriter escaped, plain;
    noxa_fixture::encode_legacy_array(escaped, 3881, v.data(), int32_t(v.size()));
    noxa_fixture::encode_legacy_array(plain, 3880, v.data(), int32_t(v.size()));
    EXPECT_LT(escaped.bit_position(), plain.bit_position());
    LegacyStream wrong(escaped.bytes(), 3880);
    std::vector<int32_t> got(v.size());
    wrong.reader.decode_array(got.data(), int32_t(got.size()), 0);
    EXPECT_NE(got, v);
}

TEST(LegacyRoundTrip, FramesBackToBackAcrossRefills) {
    // Frames of two channels with the header fields the frame decompressor
    // reads, long enough that the buffers refill inside and between frames.
    // Above 3800 a frame starts at the next byte; at 3800 and below at the
    // very next bit.
    std::mt19937 rng(5);
    for (int32_t version : kVersions) {
        SCOPED_TRACE(version);
        std::vector<std::vector<int32_t>> channels;
        BitWriter w;
        for (int f = 0; f < 8; ++f) {
            if (version > 3800) w.align_to_byte();
            w.write_bits(0xF0000000u | uint32_t(f), 32);
            noxa_fixture::write_unary(w, uint32_t(f) * 1000003u, 30);
            w.write_bits(uint32_t(f) % 16, 4);
            for (int c = 0; c < 2; ++c) {
                std::vector<int32_t> v(f % 3 == 0 ? 40000 : 700 + f);
                for (auto& x : v) x = int32_t(rng() % 40001) - 20000;
                noxa_fixture::encode_legacy_array(w, version, v.data(), int32_t(v.size()));
                channels.push_back(v);
            }
            w.write_bits(1, 1);  // a stray bit, so frames end off a byte boundary
        }
        LegacyStream in(w.bytes(), version, 73728);
        size_t next = 0;
        for (int f = 0; f < 8; ++f) {
            if (version > 3800) in.reader.align_to_byte();
            ASSERT_EQ(in.reader.decode_typed(0, 0), 0xF0000000u | uint32_t(f)) << "frame " << f;
            ASSERT_EQ(in.reader.decode_typed(1, 30), uint32_t(f) * 1000003u);
            ASSERT_EQ(in.reader.decode_typed(2, 4), uint32_t(f) % 16);
            for (int c = 0; c < 2; ++c) {
                const std::vector<int32_t>& want = channels[next++];
                std::vector<int32_t> got(want.size());
                // The first generation's room check takes the frame length
                // when known; give it for half the frames.
                in.reader.decode_array(got.data(), int32_t(got.size()), f % 2 ? 200000 : 0);
                ASSERT_EQ(got, want) << "frame " << f << " channel " << c;
            }
            ASSERT_EQ(in.reader.decode_typed(2, 1), 1u);
        }
    }
}

}  // namespace
