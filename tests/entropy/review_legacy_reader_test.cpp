// Second, independent reading of the Rice-code reader of old files. A plain
// model works bit by bit over the file bytes: a window of the data-area size
// that moves forward by whole consumed words at each refill, a scan limit at
// the window's end, zeros behind the file and behind the window. It decodes
// the same call sequences as the reader; values, typed results and the read
// position must agree after every call, across refills and on sparse streams
// where k climbs through the escape of 3881.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reader_harness.h"

namespace noxa_entropy_test {
namespace {

using Values = std::vector<int32_t>;

uint32_t bit_len(uint32_t m) {
    uint32_t j = 0;
    while (j < 32 && (uint64_t{1} << j) <= m) ++j;
    return j;
}

uint32_t window_low(uint32_t j) { return (j >= 1 && j <= 25) ? (1u << (j + 6)) : 0u; }
uint32_t window_high(uint32_t j) { return j <= 24 ? (1u << (j + 7)) : 0u; }
uint32_t sum_low(uint32_t j) { return (j >= 1 && j <= 27) ? (1u << (j + 4)) : 0u; }
uint32_t sum_high(uint32_t j) { return j <= 26 ? (1u << (j + 5)) : 0u; }

int32_t signed_map(uint32_t c) {
    const int32_t h = static_cast<int32_t>(c) >> 1;
    return (c & 1u) ? h + 1 : -h;
}
int32_t unsigned_map(uint32_t c) {
    const uint32_t h = c >> 1;
    return static_cast<int32_t>((c & 1u) ? h + 1u : 0u - h);
}

class Model {
public:
    Model(const std::vector<uint8_t>& bytes, int32_t version, uint32_t buffer_bytes)
        : bytes_(bytes),
          version_(version),
          bits_(8ull * buffer_bytes),
          threshold_(bits_ - (version <= 3880 ? 131072u : 512u)) {}

    uint64_t index() const { return p_ - ws_; }

    uint32_t typed(int type, uint32_t parameter) {
        if (type == 0) return read_bits(32);
        if (type == 1) return read_unary(parameter);
        if (type == 2) return read_bits(parameter);
        return 0;
    }

    void decode_array(int32_t* v, int32_t count, int32_t frame_bytes) {
        if (version_ <= 3859) first(v, count, frame_bytes);
        else if (version_ <= 3890) second(v, count);
    }

private:
    int bit(uint64_t i) const {
        if (i >= ws_ + bits_) return 0;  // spare words behind the data area
        const uint64_t byte = (i / 32) * 4 + (31 - i % 32) / 8;
        if (byte >= bytes_.size()) return 0;
        return (bytes_[byte] >> ((31 - i % 32) % 8)) & 1;
    }

    void refill() {
        const uint64_t w = (p_ - ws_) / 32;
        if (4 * w > bits_ / 8) return;
        ws_ += 32 * w;
    }

    bool scan(uint32_t& zeros) {
        const uint64_t start = p_;
        // Behind the file every bit is 0: the scan then runs to the limit.
        const uint64_t file_bits = 8ull * bytes_.size();
        while (p_ < ws_ + bits_ && p_ < file_bits) {
            const int b = bit(p_);
            ++p_;
            if (b) {
                zeros = static_cast<uint32_t>(p_ - start - 1);
                return true;
            }
        }
        if (p_ < ws_ + bits_) p_ = ws_ + bits_;
        return false;
    }

    uint32_t raw(uint32_t k) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < k; ++i) v = (v << 1) | static_cast<uint32_t>(bit(p_++));
        return v;
    }

    uint32_t read_bits(uint32_t n) {
        if (index() + n >= bits_) refill();
        return raw(n);
    }

    uint32_t read_unary(uint32_t k) {
        uint32_t zeros = 0;
        if (!scan(zeros)) return 0;
        if (k == 0) return zeros;
        return (zeros << k) | read_bits(k);
    }

    void first(int32_t* v, int32_t count, int32_t frame_bytes) {
        const uint32_t need = frame_bytes > 0 ? 8u * static_cast<uint32_t>(frame_bytes) + 32u
                                              : 50u * static_cast<uint32_t>(count);
        if (static_cast<uint32_t>(bits_ - index()) < need) refill();
        if (count <= 0) return;
        for (int32_t i = 0; i < count && i < 5; ++i) v[i] = static_cast<int32_t>(read_unary(10));
        if (count <= 5) {
            for (int32_t i = 0; i < count; ++i) v[i] = signed_map(static_cast<uint32_t>(v[i]));
            return;
        }
        uint32_t sum = 0;
        for (int i = 0; i < 5; ++i) sum += static_cast<uint32_t>(v[i]);
        uint32_t k = bit_len(sum / 10);
        for (int32_t i = 6; i <= count && i <= 64; ++i) {
            v[i - 1] = static_cast<int32_t>(read_unary(k));
            sum += static_cast<uint32_t>(v[i - 1]);
            k = bit_len((sum / static_cast<uint32_t>(i)) >> 1);
        }
        if (count <= 64) {
            for (int32_t i = 0; i < count; ++i) v[i] = signed_map(static_cast<uint32_t>(v[i]));
            return;
        }
        uint32_t K = bit_len(sum >> 7);
        uint32_t low = window_low(K), high = window_high(K);
        for (int32_t p = 0; p <= count - 65; ++p) {
            uint32_t zeros = 0;
            if (!scan(zeros)) return;
            const uint32_t code = K > 0 ? (zeros << K) | raw(K) : zeros;
            v[p + 64] = static_cast<int32_t>(code);
            sum = sum + code - static_cast<uint32_t>(v[p]);
            v[p] = signed_map(static_cast<uint32_t>(v[p]));
            if (sum < low) {
                --K;
                while (sum < window_low(K)) --K;
            } else if (sum >= high && high != 0) {  // no table entry above K = 24: stay
                ++K;
                while (window_high(K) != 0 && sum >= window_high(K)) ++K;
            } else {
                continue;
            }
            low = window_low(K);
            high = window_high(K);
        }
        for (int32_t i = count - 64; i < count; ++i) v[i] = signed_map(static_cast<uint32_t>(v[i]));
    }

    void second(int32_t* v, int32_t count) {
        uint32_t k = 10, k_sum = 16384;
        for (int32_t i = 0; i < count; ++i) {
            if (index() > threshold_) refill();
            uint32_t zeros = 0;
            if (!scan(zeros)) {
                v[i] = 0;
                continue;
            }
            if (version_ >= 3881) {
                while (zeros >= 16) {
                    if (k < 31) k = k + 4 > 31 ? 31 : k + 4;  // bounded: raw reads stay within 32 bits
                    zeros -= 16;
                }
            }
            const uint32_t code = k > 0 ? (zeros << k) | raw(k) : zeros;
            k_sum = k_sum + code - ((k_sum + 8) >> 4);
            if (k_sum < sum_low(k)) --k;
            else if (sum_high(k) != 0 && k_sum >= sum_high(k)) ++k;
            v[i] = unsigned_map(code);
        }
    }

    const std::vector<uint8_t>& bytes_;
    int32_t version_;
    uint64_t bits_;
    uint64_t threshold_;
    uint64_t ws_ = 0;
    uint64_t p_ = 0;
};

// Bits that are 1 with probability one_in / 1000.
std::vector<uint8_t> biased_bytes(size_t n, int one_in_1000, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) v = static_cast<uint8_t>((v << 1) | (static_cast<int>(rng() % 1000) < one_in_1000));
        b = v;
    }
    return out;
}

struct Call {
    int kind;  // 0..2: decode_typed type, parameter in arg; 3: decode_array count arg
    int32_t arg;
    int32_t frame_bytes;
};

void run_and_compare(int32_t version, const std::vector<uint8_t>& bytes, const std::vector<Call>& calls,
                     const std::string& what) {
    LegacyStream s(bytes, version);
    Model model(bytes, version, static_cast<uint32_t>(s.reader.buffer_bytes()));
    ASSERT_EQ(s.reader.buffer_bytes(), noxa_ape::LegacyBitReader::buffer_size_for(version, 9216));
    int step = 0;
    for (const Call& c : calls) {
        if (c.kind < 3) {
            const uint32_t got = s.reader.decode_typed(c.kind, c.arg);
            const uint32_t want = model.typed(c.kind, static_cast<uint32_t>(c.arg));
            ASSERT_EQ(got, want) << what << " typed call " << step;
        } else {
            Values got(static_cast<size_t>(c.arg) + 1, 0x13579BDF);
            Values want = got;
            s.reader.decode_array(got.data(), c.arg, c.frame_bytes);
            model.decode_array(want.data(), c.arg, c.frame_bytes);
            ASSERT_EQ(got, want) << what << " array call " << step << " count " << c.arg;
        }
        ASSERT_EQ(uint64_t{s.reader.bit_index()}, model.index()) << what << " position after call " << step;
        ++step;
    }
}

// A frame-like sequence: header words and fields, then channel arrays of
// every interesting length, repeated until far into the stream.
std::vector<Call> frame_calls(int repeats, int32_t big_count) {
    std::vector<Call> calls;
    for (int r = 0; r < repeats; ++r) {
        calls.push_back({0, 0, 0});
        calls.push_back({1, 30, 0});
        calls.push_back({2, 4, 0});
        for (int32_t count : {0, 1, 5, 6, 7, 63, 64, 65, 66, 200, big_count}) {
            calls.push_back({3, count, (r % 2) ? 0 : 5000});
        }
        calls.push_back({2, 13, 0});
    }
    return calls;
}

class ReviewLegacyReader : public ::testing::TestWithParam<int32_t> {};

TEST_P(ReviewLegacyReader, AgreesWithThePlainModelOnDenseAndSparseStreams) {
    const int32_t version = GetParam();
    // Dense streams give small codes; sparse ones give long zero runs,
    // large k and, from 3881, many escapes.
    for (int density : {500, 150, 40, 8}) {
        const auto bytes = biased_bytes(40000, density, static_cast<uint32_t>(version * 7 + density));
        run_and_compare(version, bytes, frame_calls(3, 3000), "density " + std::to_string(density));
    }
}

TEST_P(ReviewLegacyReader, AgreesWithThePlainModelAcrossRefills) {
    const int32_t version = GetParam();
    // Several data areas' worth of data, so that refills move the window,
    // and the stream's end reached in the last calls.
    const auto bytes = biased_bytes(900000, 120, static_cast<uint32_t>(version));
    run_and_compare(version, bytes, frame_calls(40, 20000), "long stream");
}

TEST_P(ReviewLegacyReader, AgreesWithThePlainModelWhenTheDataEndsInsideAnArray) {
    const int32_t version = GetParam();
    const auto bytes = biased_bytes(700, 300, static_cast<uint32_t>(version) + 1);
    run_and_compare(version, bytes, {{0, 0, 0}, {3, 5000, 0}, {3, 100, 0}, {1, 30, 0}, {3, 70, 0}}, "short stream");
}

INSTANTIATE_TEST_SUITE_P(EveryCodingBand, ReviewLegacyReader,
                         ::testing::Values(3800, 3859, 3860, 3880, 3881, 3890, 3891),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param); });

// The worked examples of the codings, computed by the model.
TEST(ReviewLegacyReader, ModelGivesTheWorkedExamples) {
    // k = 2 on 0 0 1 1 0: code 10, value -5.
    {
        const auto bytes = stream_of_bits("00110");
        Model m(bytes, 3800, 262144);
        EXPECT_EQ(m.typed(1, 2), 10u);
        EXPECT_EQ(signed_map(10), -5);
    }
    // 3881: 20 zeros with k = 10 give k = 14 and zeros = 4.
    {
        const auto bytes = stream_of_bits("00000000000000000000 1 10000000000001");
        Model m(bytes, 3881, 65536);
        int32_t v = 0;
        m.decode_array(&v, 1, 0);
        EXPECT_EQ(v, unsigned_map((4u << 14) | 0x2001u));
        Model old(bytes, 3880, 262144);
        old.decode_array(&v, 1, 0);
        EXPECT_EQ(v, unsigned_map((20u << 10) | 0x200u));
    }
}

// Data-area sizes by version and frame length, with the threshold each
// version refills at.
TEST(ReviewLegacyReader, DataAreaSizeAndRefillThreshold) {
    struct Case {
        int32_t version;
        int64_t blocks_per_frame;
        int32_t bytes;
    };
    // Up to 3880: n from 65536 doubling while below bpf * 50 / 8, at least
    // 262144. 41943 blocks: target 262143; 41944: 262150; 73728: 460800;
    // 294912: 1843200, below 2^21.
    const Case cases[] = {{3800, 9216, 262144},  {3880, 41943, 262144},   {3880, 41944, 524288},
                          {3880, 73728, 524288}, {3859, 294912, 2097152}, {3881, 73728, 65536},
                          {3890, 9216, 65536},   {3891, 73728, 262144},   {3899, 9216, 262144}};
    for (const Case& c : cases) {
        LegacyStream s(std::vector<uint8_t>(64, 0), c.version, c.blocks_per_frame);
        EXPECT_EQ(s.reader.buffer_bytes(), c.bytes) << c.version << " " << c.blocks_per_frame;
        const uint32_t bits = 8u * static_cast<uint32_t>(c.bytes);
        EXPECT_EQ(s.reader.refill_threshold(), bits - (c.version <= 3880 ? 131072u : 512u)) << c.version;
    }
}

}  // namespace
}  // namespace noxa_entropy_test
