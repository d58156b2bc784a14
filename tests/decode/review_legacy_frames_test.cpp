// Old files built byte by byte here, without the project's file writers: a
// 32-byte header, the seek table, the bit table up to 3800, and frames whose
// bits are packed by hand. The expected PCM bytes and check values are
// worked out in the comments, and the CRC is computed bit by bit, so the
// frame header rules (3820/3821), the positioning rules (3800/3801), the lag
// field widths, the frame flags and the 8-bit offset rule (3830/3831) are
// checked against their own reading and not against an encoder.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "decode/legacy_decoder.h"
#include "decode/legacy_samples.h"
#include "predict/legacy/legacy_filters.h"

namespace noxa_ape {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t crc32_bitwise(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Frame bits, most significant first into 32-bit little-endian words.
class Bits {
public:
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((value >> i) & 1u));
    }
    void zeros(int n) { bits_.insert(bits_.end(), static_cast<size_t>(n), 0); }
    void align_to_byte() {
        while (bits_.size() % 8 != 0) bits_.push_back(0);
    }
    // First generation value with k = 10 (the first five of an array).
    void code_k10(int32_t v) {
        const uint32_t c = v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * static_cast<uint32_t>(-v);
        zeros(static_cast<int>(c >> 10));
        put(1, 1);
        put(c & 0x3FFu, 10);
    }
    // A whole first-generation array of codes, k chosen as the reader does:
    // k = 10 for five codes, then from the running mean, then from the sum
    // of the last 64 codes.
    void window_coded(const std::vector<uint32_t>& c) {
        auto bl = [](uint32_t m) {
            uint32_t j = 0;
            while (j < 32 && (uint64_t{1} << j) <= m) ++j;
            return j;
        };
        auto put_code = [this](uint32_t code, uint32_t k) {
            zeros(static_cast<int>(code >> k));
            put(1, 1);
            if (k > 0) put(code & ((1u << k) - 1u), static_cast<int>(k));
        };
        const size_t n = c.size();
        for (size_t i = 0; i < n && i < 5; ++i) put_code(c[i], 10);
        if (n <= 5) return;
        uint32_t sum = c[0] + c[1] + c[2] + c[3] + c[4];
        uint32_t k = bl(sum / 10);
        for (size_t i = 6; i <= n && i <= 64; ++i) {
            put_code(c[i - 1], k);
            sum += c[i - 1];
            k = bl((sum / static_cast<uint32_t>(i)) >> 1);
        }
        if (n <= 64) return;
        auto low = [](uint32_t j) { return (j >= 1 && j <= 25) ? (1u << (j + 6)) : 0u; };
        auto high = [](uint32_t j) { return j <= 24 ? (1u << (j + 7)) : 0u; };
        uint32_t K = bl(sum >> 7);
        for (size_t p = 0; p + 65 <= n; ++p) {
            put_code(c[p + 64], K);
            sum = sum + c[p + 64] - c[p];
            if (sum < low(K)) {
                --K;
                while (sum < low(K)) --K;
            } else if (sum >= high(K)) {
                ++K;
                while (sum >= high(K)) ++K;
            }
        }
    }
    size_t size() const { return bits_.size(); }
    Bytes bytes() const {
        Bytes out((bits_.size() + 31) / 32 * 4, 0);
        for (size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i]) out[(i / 32) * 4 + (31 - i % 32) / 8] |= static_cast<uint8_t>(1u << ((31 - i % 32) % 8));
        }
        return out;
    }

private:
    std::vector<uint8_t> bits_;
};

struct Layout {
    int32_t version;
    int32_t level;
    int32_t flags;  // 0x20 (no stored WAV header) is always added
    int32_t channels;
    int32_t total_frames;
    int32_t last_frame_blocks;
    std::vector<uint32_t> frame_bytes_from_data;  // seek entries, relative to the first frame
    std::vector<uint8_t> bit_table;               // used at 3800 and below
};

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes build_file(const Layout& l, const Bytes& frame_data) {
    Bytes f = {'M', 'A', 'C', ' '};
    put16(f, static_cast<uint32_t>(l.version));
    put16(f, static_cast<uint32_t>(l.level));
    put16(f, static_cast<uint32_t>(l.flags | 0x20));
    put16(f, static_cast<uint32_t>(l.channels));
    put32(f, 44100);
    put32(f, 0);  // stored WAV header length
    put32(f, 0);  // terminating bytes
    put32(f, static_cast<uint32_t>(l.total_frames));
    put32(f, static_cast<uint32_t>(l.last_frame_blocks));
    const bool bit_table = l.version <= 3800;
    const uint32_t first = 32u + 4u * static_cast<uint32_t>(l.total_frames) +
                           (bit_table ? static_cast<uint32_t>(l.total_frames) : 0u);
    for (int32_t i = 0; i < l.total_frames; ++i) put32(f, first + l.frame_bytes_from_data[static_cast<size_t>(i)]);
    if (bit_table) {
        for (int32_t i = 0; i < l.total_frames; ++i) f.push_back(l.bit_table[static_cast<size_t>(i)]);
    }
    f.insert(f.end(), frame_data.begin(), frame_data.end());
    return f;
}

struct Opened {
    std::unique_ptr<MemorySource> source;
    std::unique_ptr<LegacyDecoder> decoder;
    int32_t error = 0;
};

Opened open(const Bytes& file) {
    Opened o;
    o.source = std::make_unique<MemorySource>(file);
    int32_t info_error = 0;
    auto info = std::make_unique<FileInfo>(info_error, o.source.get());
    EXPECT_EQ(info_error, 0);
    o.decoder = std::make_unique<LegacyDecoder>(o.error, std::move(info), -1, -1);
    return o;
}

// Every block of the file, or the failing result.
Bytes decode_all(LegacyDecoder& d, int32_t block_align, int32_t* result) {
    Bytes all;
    Bytes buf(4096 * static_cast<size_t>(block_align));
    for (;;) {
        int32_t got = 0;
        *result = d.get_data(buf.data(), 4096, &got);
        if (*result != 0 || got <= 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got) * block_align);
    }
    return all;
}

// Residuals 5, -3, 7 through the level-1000 filter of 3320 and later:
// x0 = 5, x1 = -3; at k = 2: pr = 2·(-3) - 5 = -11, (-11·375) >> 9 = -4125 >> 9
// = -9, g = 7 - 9 = -2, x2 = -3 - 2 = -5. Mono 16-bit bytes:
const Bytes kMonoThree = {0x05, 0x00, 0xFD, 0xFF, 0xFB, 0xFF};
// Residuals 2, 2, 2 give 2, 2, 5 (pr = 2, 750 >> 9 = 1, g = 3, x2 = 5).

// ---- the frame header: CRC word, flags word, checksum ---------------------

// Residuals a, b, c whose three-block mono output has a CRC with bit 31 set,
// the case where 3820 and 3821 read the header differently.
struct Triple {
    int32_t r[3];
    Bytes pcm;
};

Bytes level1000_mono(int32_t a, int32_t b, int32_t c) {
    const int32_t pr = 2 * b - a;
    const int32_t x2 = b + (c + ((pr * 375) >> 9));
    Bytes out;
    for (int32_t v : {a, b, x2}) put16(out, static_cast<uint32_t>(v));
    return out;
}

Triple triple_with_crc_bit31() {
    for (int32_t c = 0; c < 400; ++c) {
        Bytes pcm = level1000_mono(5, -3, c);
        if (crc32_bitwise(pcm) & 0x80000000u) return {{5, -3, c}, pcm};
    }
    ADD_FAILURE() << "no triple found";
    return {};
}

TEST(ReviewLegacyFrameHeader, ReferenceFilterReadingGivesTheWorkedBytes) {
    EXPECT_EQ(level1000_mono(5, -3, 7), kMonoThree);
}

TEST(ReviewLegacyFrameHeader, Version3820ComparesTheWholeWordAndReadsNoFlags) {
    const Triple t = triple_with_crc_bit31();
    Bits bits;
    bits.put(crc32_bitwise(t.pcm), 32);  // bit 31 set: still no flags word at 3820
    for (int32_t v : t.r) bits.code_k10(v);
    const Bytes file = build_file({3820, 1000, 0x02, 1, 1, 3, {0}, {}}, bits.bytes());
    Opened o = open(file);
    ASSERT_EQ(o.error, 0);
    int32_t result = -2;
    EXPECT_EQ(decode_all(*o.decoder, 2, &result), t.pcm);
    EXPECT_EQ(result, 0);
}

TEST(ReviewLegacyFrameHeader, Version3821ReadsAFlagsWordAndComparesTheShiftedCrc) {
    const Triple t = triple_with_crc_bit31();
    {
        Bits bits;
        bits.put(0x80000000u | (crc32_bitwise(t.pcm) >> 1), 32);
        bits.put(0, 32);  // frame flags: nothing silent
        for (int32_t v : t.r) bits.code_k10(v);
        Opened o = open(build_file({3821, 1000, 0x02, 1, 1, 3, {0}, {}}, bits.bytes()));
        int32_t result = -2;
        EXPECT_EQ(decode_all(*o.decoder, 2, &result), t.pcm);
        EXPECT_EQ(result, 0);
    }
    {
        // The 3820 layout read as 3821: the word announces flags that are not
        // there and its low 31 bits are not the shifted CRC.
        Bits bits;
        bits.put(crc32_bitwise(t.pcm), 32);
        for (int32_t v : t.r) bits.code_k10(v);
        Opened o = open(build_file({3821, 1000, 0x02, 1, 1, 3, {0}, {}}, bits.bytes()));
        int32_t result = -2;
        decode_all(*o.decoder, 2, &result);
        EXPECT_EQ(result, -1);
    }
}

TEST(ReviewLegacyFrameHeader, MonoFlagBitZeroSilencesWithoutReadingResiduals) {
    // Mono: bit 0 silences; bit 2 has no effect. Silence is three zero
    // samples, six zero bytes.
    const Bytes silent(6, 0);
    for (uint32_t flags : {1u, 3u, 4u}) {
        const Bytes& pcm = (flags & 1u) ? silent : kMonoThree;
        Bits bits;
        bits.put(0x80000000u | (crc32_bitwise(pcm) >> 1), 32);
        bits.put(flags, 32);
        if (!(flags & 1u)) {
            for (int32_t v : {5, -3, 7}) bits.code_k10(v);
        }
        Opened o = open(build_file({3850, 1000, 0x02, 1, 1, 3, {0}, {}}, bits.bytes()));
        int32_t result = -2;
        EXPECT_EQ(decode_all(*o.decoder, 2, &result), pcm) << "flags " << flags;
        EXPECT_EQ(result, 0) << "flags " << flags;
    }
}

TEST(ReviewLegacyFrameHeader, StereoFlagsSilenceBothOnlyWithBitsZeroAndOne) {
    // x from 5, -3, 7 is 5, -3, -5; y from 2, 2, 2 is 2, 2, 5.
    // Both decoded: first = x - y/2 = 4, -4, -7; second = first + y = 6, -2, -2.
    const Bytes both = {0x04, 0x00, 0x06, 0x00, 0xFC, 0xFF, 0xFE, 0xFF, 0xF9, 0xFF, 0xFE, 0xFF};
    // Second silent (bit 2): first = second = x.
    const Bytes x_only = {0x05, 0x00, 0x05, 0x00, 0xFD, 0xFF, 0xFD, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF};
    const Bytes silent(12, 0);
    struct Case {
        uint32_t flags;
        bool read_x;
        bool read_y;
        const Bytes* pcm;
    };
    const Case cases[] = {{0, true, true, &both},    {1, true, true, &both},     {2, true, true, &both},
                          {4, true, false, &x_only}, {3, false, false, &silent}, {7, false, false, &silent}};
    for (const Case& c : cases) {
        Bits bits;
        bits.put(0x80000000u | (crc32_bitwise(*c.pcm) >> 1), 32);
        bits.put(c.flags, 32);
        if (c.read_x) {
            for (int32_t v : {5, -3, 7}) bits.code_k10(v);
        }
        if (c.read_y) {
            for (int32_t v : {2, 2, 2}) bits.code_k10(v);
        }
        Opened o = open(build_file({3850, 1000, 0x02, 2, 1, 3, {0}, {}}, bits.bytes()));
        int32_t result = -2;
        EXPECT_EQ(decode_all(*o.decoder, 4, &result), *c.pcm) << "flags " << c.flags;
        EXPECT_EQ(result, 0) << "flags " << c.flags;
    }
}

TEST(ReviewLegacyFrameHeader, WithoutCrcTheFrameStartsWithItsSumOfMagnitudes) {
    // Mono 5, -3, -5: sum 13, stored as a unary code with 30 low bits:
    // no zeros, the 1 bit, then 13 in 30 bits.
    {
        Bits bits;
        bits.put(1, 1);
        bits.put(13, 30);
        for (int32_t v : {5, -3, 7}) bits.code_k10(v);
        Opened o = open(build_file({3850, 1000, 0x00, 1, 1, 3, {0}, {}}, bits.bytes()));
        int32_t result = -2;
        EXPECT_EQ(decode_all(*o.decoder, 2, &result), kMonoThree);
        EXPECT_EQ(result, 0);
    }
    // Stereo of the flags test: |4|+|6| + |-4|+|-2| + |-7|+|-2| = 25.
    {
        Bits bits;
        bits.put(1, 1);
        bits.put(25, 30);
        for (int32_t v : {5, -3, 7}) bits.code_k10(v);
        for (int32_t v : {2, 2, 2}) bits.code_k10(v);
        Opened o = open(build_file({3850, 1000, 0x00, 2, 1, 3, {0}, {}}, bits.bytes()));
        int32_t result = -2;
        const Bytes both = {0x04, 0x00, 0x06, 0x00, 0xFC, 0xFF, 0xFE, 0xFF, 0xF9, 0xFF, 0xFE, 0xFF};
        EXPECT_EQ(decode_all(*o.decoder, 4, &result), both);
        EXPECT_EQ(result, 0);
    }
    // A stored sum of 0 is a silent frame with nothing behind it.
    {
        Bits bits;
        bits.put(1, 1);
        bits.put(0, 30);
        Opened o = open(build_file({3850, 1000, 0x00, 2, 1, 3, {0}, {}}, bits.bytes()));
        int32_t result = -2;
        EXPECT_EQ(decode_all(*o.decoder, 4, &result), Bytes(12, 0));
        EXPECT_EQ(result, 0);
    }
}

// ---- 8-bit samples: the 128 offset from 3831 on ---------------------------

TEST(ReviewLegacySamples, EightBitSilenceIs0x80From3831And0x00Before) {
    for (int32_t version : {3830, 3831}) {
        const Bytes pcm(8, version > 3830 ? 0x80 : 0x00);  // 4 stereo blocks
        Bits bits;
        bits.put(0x80000000u | (crc32_bitwise(pcm) >> 1), 32);
        bits.put(3, 32);
        Opened o = open(build_file({version, 1000, 0x02 | 0x01, 2, 1, 4, {0}, {}}, bits.bytes()));
        ASSERT_EQ(o.error, 0);
        int32_t result = -2;
        EXPECT_EQ(decode_all(*o.decoder, 2, &result), pcm) << version;
        EXPECT_EQ(result, 0) << version;
    }
}

// ---- level 4000: widths of the lag fields ---------------------------------

TEST(ReviewLegacyLevel4000, LagFieldsHaveTheWidthOfTheirBand) {
    // n = 0 and the pair (0, 0): every lag stage copies, and three values
    // are below every level-3000 threshold, so the output is the residuals.
    const Bytes pcm = {0x05, 0x00, 0xFD, 0xFF, 0x07, 0x00};
    struct Case {
        int32_t version;
        int count_bits;
        int lag_bits;
    };
    const Case cases[] = {{3319, 4, 6}, {3320, 3, 5}, {3599, 3, 5}, {3600, 3, 6}, {3799, 3, 6}};
    for (const Case& c : cases) {
        for (int wrong = 0; wrong < 2; ++wrong) {
            Bits bits;
            bits.put(crc32_bitwise(pcm), 32);  // 3820 and below: the whole CRC
            bits.put(0, c.count_bits + (wrong ? 1 : 0));
            bits.put(0, c.lag_bits);
            bits.put(0, c.lag_bits);
            for (int32_t v : {5, -3, 7}) bits.code_k10(v);
            const Bytes file = build_file({c.version, 4000, 0x02, 1, 1, 3, {0}, {0}}, bits.bytes());
            Opened o = open(file);
            ASSERT_EQ(o.error, 0);
            int32_t result = -2;
            const Bytes out = decode_all(*o.decoder, 2, &result);
            if (!wrong) {
                EXPECT_EQ(out, pcm) << c.version;
                EXPECT_EQ(result, 0) << c.version;
            } else {
                EXPECT_EQ(result, -1) << c.version << ": one bit too many must not decode";
            }
        }
    }
}

// ---- positioning: exact bit at 3800 and below, next byte above -------------

// Frame 0: 9216 zero residuals at level 1000 (silence): the CRC word, five
// codes of 11 bits with k = 10, then k = 0 and K = 0: one bit per value.
// 32 + 55 + 9211 = 9298 bits, 2 bits into byte 1162 and 18 bits into word 290.
// Frame 1: the last frame, three blocks from 5, -3, 7.
Bytes two_frame_data(int32_t version, size_t* frame1_bit) {
    Bits bits;
    bits.put(crc32_bitwise(Bytes(2 * 9216, 0)), 32);
    for (int i = 0; i < 5; ++i) bits.code_k10(0);
    for (int i = 5; i < 9216; ++i) bits.put(1, 1);
    if (version > 3800) bits.align_to_byte();
    *frame1_bit = bits.size();
    bits.put(crc32_bitwise(kMonoThree), 32);
    for (int32_t v : {5, -3, 7}) bits.code_k10(v);
    return bits.bytes();
}

TEST(ReviewLegacyPositioning, NextFrameStartsAtTheExactBitUpTo3800AndTheNextByteAbove) {
    for (int32_t version : {3800, 3801}) {
        size_t frame1_bit = 0;
        const Bytes data = two_frame_data(version, &frame1_bit);
        ASSERT_EQ(frame1_bit, version <= 3800 ? 9298u : 9304u);
        // Seek entries: 3800 keeps word-aligned offsets and the bit index in
        // the bit table (word 290, bit 18); 3801 stores the byte offset 1163.
        const uint32_t entry1 = version <= 3800 ? 1160u : 1163u;
        const uint8_t bit1 = version <= 3800 ? 18 : 0;
        const Layout layout{version, 1000, 0x02, 1, 2, 3, {0, entry1}, {0, bit1}};
        Bytes expected(2 * 9216 + kMonoThree.size(), 0);
        std::copy(kMonoThree.begin(), kMonoThree.end(), expected.begin() + 2 * 9216);
        {
            Opened o = open(build_file(layout, data));
            ASSERT_EQ(o.error, 0);
            int32_t result = -2;
            EXPECT_EQ(decode_all(*o.decoder, 2, &result), expected) << version;
            EXPECT_EQ(result, 0) << version;
        }
        {
            // Straight to frame 1 through the seek table (and bit table).
            Opened o = open(build_file(layout, data));
            ASSERT_EQ(o.decoder->seek(9217), 0) << version;
            Bytes buf(64, 0xEE);
            int32_t got = 0;
            ASSERT_EQ(o.decoder->get_data(buf.data(), 16, &got), 0);
            ASSERT_EQ(got, 2) << version;
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), Bytes(kMonoThree.begin() + 2, kMonoThree.end()));
        }
        {
            // The other version's layout does not decode its second frame.
            size_t other_bit = 0;
            const Bytes other = two_frame_data(version == 3800 ? 3801 : 3800, &other_bit);
            Opened o = open(build_file(layout, other));
            int32_t result = -2;
            decode_all(*o.decoder, 2, &result);
            EXPECT_EQ(result, -1) << version;
        }
    }
}

// ---- header: blocks per frame and the words behind the header -------------

TEST(ReviewLegacyHeader, BlocksPerFrameByVersionAndLevel) {
    struct Case {
        int32_t version;
        int32_t level;
        int64_t blocks;
    };
    const Case cases[] = {{3979, 3000, 294912}, {3950, 1000, 294912}, {3949, 4000, 73728}, {3900, 2000, 73728},
                          {3899, 4000, 73728},  {3899, 3000, 9216},   {3800, 4000, 73728}, {3800, 3000, 9216},
                          {3799, 4000, 9216},   {3320, 1000, 9216}};
    for (const Case& c : cases) {
        const Bytes file = build_file({c.version, c.level, 0x02, 1, 1, 3, {0}, {0}}, Bytes(64, 0));
        MemorySource source(file);
        int32_t error = -2;
        FileInfo info(error, &source);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(info.get_info(BlocksPerFrame), c.blocks) << c.version << " " << c.level;
    }
}

TEST(ReviewLegacyHeader, WordsBehindTheHeaderAndTheBitTable) {
    // Flags 0x04 and 0x10: a skipped word, then the entry count (2 here,
    // with 3 total frames). Then the seek table and, at 3800, the bit table.
    for (int32_t version : {3800, 3801}) {
        Bytes f = {'M', 'A', 'C', ' '};
        put16(f, static_cast<uint32_t>(version));
        put16(f, 2000);
        put16(f, 0x04 | 0x10 | 0x20 | 0x02);
        put16(f, 2);
        put32(f, 44100);
        put32(f, 0);
        put32(f, 0);
        put32(f, 3);
        put32(f, 100);
        put32(f, 0xDEADBEEF);  // the skipped word
        put32(f, 2);           // entry count
        put32(f, 1000);
        put32(f, 2000);
        f.push_back(7);
        f.push_back(9);
        f.resize(4096, 0);
        MemorySource source(f);
        int32_t error = -2;
        FileInfo info(error, &source);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(info.get_info(FrameByteOffset, 0), 1000);
        EXPECT_EQ(info.get_info(FrameByteOffset, 1), 2000);
        EXPECT_EQ(info.get_info(FrameBitOffset, 0), version <= 3800 ? 7 : 0);
        EXPECT_EQ(info.get_info(FrameBitOffset, 1), version <= 3800 ? 9 : 0);
        EXPECT_EQ(info.get_info(TotalBlocks), 2 * 9216 + 100);
    }
}

// ---- the byte rules of the writer and the checksum, value by value --------

TEST(ReviewLegacySamples, BytesOfEveryFormatWorkedByHand) {
    struct Case {
        const char* name;
        int channels;
        int bits;
        int32_t version;
        int32_t x;
        int32_t y;
        Bytes bytes;
    };
    const Case cases[] = {
        // first = x - y/2 (toward zero), second = first + y.
        {"stereo16 x0 y-3", 2, 16, 3990, 0, -3, {0x01, 0x00, 0xFE, 0xFF}},
        // 70000 - 0 = 0x11170: only the low 16 bits, no range check.
        {"stereo16 truncates", 2, 16, 3990, 70000, 0, {0x70, 0x11, 0x70, 0x11}},
        // -7 / 2 = -3: first = 5 + 3 = 8, second = 1.
        {"stereo16 odd negative side", 2, 16, 3990, 5, -7, {0x08, 0x00, 0x01, 0x00}},
        {"stereo8 3831", 2, 8, 3831, 0, 2, {0x7F, 0x81}},
        {"stereo8 3830", 2, 8, 3830, 0, 2, {0xFF, 0x01}},
        // 24 bits: -1 -> (-1 + 8388608) | 8388608 = 0xFFFFFF.
        {"stereo24 -1", 2, 24, 3990, -1, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // -8388608 -> 0 | 8388608; 0x01000005 keeps its low 24 bits.
        {"stereo24 lowest", 2, 24, 3990, -8388608, 0, {0x00, 0x00, 0x80, 0x00, 0x00, 0x80}},
        {"stereo24 wide", 2, 24, 3990, 0x01000005, 0, {0x05, 0x00, 0x00, 0x05, 0x00, 0x00}},
        {"stereo12 writes nothing", 2, 12, 3990, 1, 1, {}},
        {"mono8 3831", 1, 8, 3831, 5, 0, {0x85}},
        {"mono8 3830", 1, 8, 3830, 5, 0, {0x05}},
        {"mono24 -2", 1, 24, 3990, -2, 0, {0xFE, 0xFF, 0xFF}},
        {"mono16", 1, 16, 3990, -2, 0, {0xFE, 0xFF}},
        {"mono12 as 16 bits", 1, 12, 3990, 0x12345, 0, {0x45, 0x23}},
        {"mono32 as 16 bits", 1, 32, 3990, -1, 0, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        WaveFormat format;
        format.channels = static_cast<uint16_t>(c.channels);
        format.bits_per_sample = static_cast<uint16_t>(c.bits);
        Bytes out(16, 0xEE);
        const int32_t x[1] = {c.x};
        const int32_t y[1] = {c.y};
        const uint32_t crc = write_legacy_samples(x, c.channels == 2 ? y : nullptr, 1, format, out.data(), c.version);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.bytes.size())), c.bytes) << c.name;
        EXPECT_EQ(out[c.bytes.size()], 0xEE) << c.name << ": nothing behind the block";
        EXPECT_EQ(crc, c.bytes.empty() ? 0u : crc32_bitwise(c.bytes)) << c.name;
    }
}

TEST(ReviewLegacySamples, SumOfMagnitudesWrapsAndCountsTheMostNegativeValue) {
    // Stereo x = 0, y = -3: first 1, second -2: 3. x = INT32_MIN, y = 0:
    // first = second = INT32_MIN, 2^31 each: together they wrap to 0.
    const int32_t x[2] = {0, INT32_MIN};
    const int32_t y[2] = {-3, 0};
    EXPECT_EQ(frame_sum(x, y, 2, 1), 3u);
    EXPECT_EQ(frame_sum(x, y, 2, 2), 3u);
    EXPECT_EQ(frame_sum(x + 1, nullptr, 1, 1), 0x80000000u);
    EXPECT_EQ(frame_sum(x, y, 3, 2), 0u);
}

TEST(ReviewLegacyHeader, BitsPerSampleFromTheFlags) {
    struct Case {
        int32_t flags;
        int64_t bits;
    };
    const Case cases[] = {{0x00, 16}, {0x01, 8}, {0x08, 24}, {0x09, 8}};
    for (const Case& c : cases) {
        const Bytes file = build_file({3850, 2000, c.flags, 2, 1, 3, {0}, {}}, Bytes(64, 0));
        MemorySource source(file);
        int32_t error = -2;
        FileInfo info(error, &source);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(info.get_info(BitsPerSample), c.bits) << c.flags;
        EXPECT_EQ(info.get_info(BlockAlign), c.bits / 8 * 2) << c.flags;
    }
    // No frames: the old header is refused.
    const Bytes empty = build_file({3850, 2000, 0, 2, 0, 3, {}, {}}, Bytes(64, 0));
    MemorySource source(empty);
    int32_t error = 0;
    FileInfo info(error, &source);
    EXPECT_EQ(error, 1002);
}

TEST(ReviewLegacyHeader, StoredWavHeaderComesBeforeTheSeekTable) {
    // Without flag 0x20: 12 stored header bytes, then the seek table (one
    // entry) and, at 3800, the bit table.
    Bytes f = {'M', 'A', 'C', ' '};
    put16(f, 3800);
    put16(f, 2000);
    put16(f, 0x02);
    put16(f, 1);
    put32(f, 8000);
    put32(f, 12);  // stored WAV header length
    put32(f, 0);
    put32(f, 1);
    put32(f, 10);
    const Bytes stored = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'};
    f.insert(f.end(), stored.begin(), stored.end());
    put32(f, 777);
    f.push_back(5);
    f.resize(2048, 0);
    MemorySource source(f);
    int32_t error = -2;
    FileInfo info(error, &source);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(info.get_info(FrameByteOffset, 0), 777);
    EXPECT_EQ(info.get_info(FrameBitOffset, 0), 5);
    EXPECT_EQ(info.get_info(WavHeaderBytes), 12);
    Bytes copy(12, 0);
    EXPECT_EQ(info.get_info(CopyWavHeader, address_parameter(copy.data()), 12), 0);
    EXPECT_EQ(copy, stored);
}

TEST(ReviewLegacyLevel4000, LagPairsAreReadFirstThenSecondInFrameOrder) {
    // 100 residuals, n = 1 and the pairs (A0, B0) = (5, 9), (A1, B1) = (3, 17)
    // at 3600 (3-bit count, 6-bit lags). The expected samples come from the
    // filter classes themselves (checked against their own independent
    // reading in the prediction tests); the point here is which bits are
    // which lag. The same bits with the fields in another order must fail.
    std::mt19937 rng(11);
    std::vector<int32_t> residuals(100);
    for (auto& r : residuals) r = static_cast<int32_t>(rng() % 41) - 20;
    std::vector<uint32_t> codes;
    for (int32_t v : residuals)
        codes.push_back(v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * static_cast<uint32_t>(-v));

    const int32_t a[2] = {5, 3};
    const int32_t b[2] = {9, 17};
    std::vector<int32_t> work = residuals;
    std::vector<int32_t> samples(100);
    Level4000Filter3600().apply_level4000(work.data(), samples.data(), 100, 1, a, b);
    Bytes pcm;
    for (int32_t v : samples) put16(pcm, static_cast<uint32_t>(v));

    struct Order {
        const char* name;
        int32_t fields[4];
        bool passes;
    };
    const Order orders[] = {{"A0 B0 A1 B1", {5, 9, 3, 17}, true},
                            {"B0 A0 B1 A1", {9, 5, 17, 3}, false},
                            {"A1 B1 A0 B0", {3, 17, 5, 9}, false}};
    for (const Order& o : orders) {
        Bits bits;
        bits.put(crc32_bitwise(pcm), 32);
        bits.put(1, 3);
        for (int32_t v : o.fields) bits.put(static_cast<uint32_t>(v), 6);
        bits.window_coded(codes);
        Opened opened = open(build_file({3600, 4000, 0x02, 1, 1, 100, {0}, {0}}, bits.bytes()));
        ASSERT_EQ(opened.error, 0);
        int32_t result = -2;
        const Bytes out = decode_all(*opened.decoder, 2, &result);
        if (o.passes) {
            EXPECT_EQ(out, pcm) << o.name;
            EXPECT_EQ(result, 0) << o.name;
        } else {
            EXPECT_EQ(result, -1) << o.name;
        }
    }
}

}  // namespace
}  // namespace noxa_ape
