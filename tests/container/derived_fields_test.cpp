#include "container/derived_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using noxa_ape::compute_derived_fields;
using noxa_ape::FileInfoRecord;
using noxa_ape::truncate_to_int32;

struct Input {
    int32_t total_frames, blocks_per_frame, last_frame_blocks, channels, sample_rate, bits_per_sample;
    int32_t wav_header_bytes, terminating_bytes;
    int64_t compressed_bytes;
};

struct Derived {
    int32_t block_align, total_blocks;
    int64_t pcm_data_bytes, pcm_file_bytes;
    int32_t length_ms, average_bitrate, pcm_bitrate;
};

struct Case {
    std::string name;
    Input in;
    Derived out;
};

// Counts wrap in 32 bits as the format's readers always did; byte sizes
// are 64-bit, so a large file's PCM size is its true size.
TEST(DerivedFields, FollowTheRecordRulesWithCountsIn32BitsAndSizesIn64) {
    const Case cases[] = {
        // 441,000 blocks of 16-bit stereo at 44.1 kHz: ten seconds.
        {"ten seconds of CD audio",
         {6, 73728, 72360, 2, 44100, 16, 44, 0, 1000000},
         {4, 441000, 1764000, 1764044, 10000, 800, 1411}},
        {"no frames", {0, 73728, 5000, 2, 44100, 16, 44, 10, 500}, {4, 0, 0, 54, 0, 0, 1411}},
        {"8-bit mono", {1, 73728, 22050, 1, 22050, 8, 44, 1, 2000}, {1, 22050, 22050, 22095, 1000, 16, 176}},
        // A sample rate of 0 has no length; nothing is divided by it.
        {"sample rate 0", {2, 9216, 100, 2, 0, 16, 44, 0, 900}, {4, 9316, 37264, 37308, 0, 0, 0}},
        // Hostile counts wrap the block total past 2^31: the length is then
        // negative and the average bitrate 0. The PCM size reads the block
        // total as the unsigned count it is: 2^31 blocks of 4 bytes.
        {"block total wraps",
         {0x10001, 0x8000, 0, 2, 44100, 16, 0, 0, 100},
         {4, INT32_MIN, 8589934592, 8589934592, -48695774, 0, 1411}},
        // A length too long for int32 is clamped instead of converted; the
        // PCM size of 4 * 10^9 bytes no longer wraps negative.
        {"length beyond int32",
         {1, 1, 2000000000, 1, 1, 16, 0, 0, 100},
         {2, 2000000000, 4000000000, 4000000000, INT32_MAX, 0, 0}},
        // Almost seven hours of CD audio in a 3.9 GiB file: every size and
        // the average bitrate are those of the file, none wraps.
        {"3.9 GiB file",
         {14921, 73728, 2000, 2, 44100, 16, 44, 0, 4187593113},
         {4, 1100023760, 4400095040, 4400095084, 24943849, 1343, 1411}},
        {"one millisecond of a huge file", {1, 1, 44, 1, 44100, 16, 0, 0, INT32_MAX}, {2, 44, 88, 88, 0, 0, 705}},
        {"bitrate beyond int32", {1, 1, 1, 1, 1000, 16, 0, 0, INT32_MAX}, {2, 1, 2, 2, 1, INT32_MAX, 16}},
        {"pcm bitrate wraps",
         {1, 1, 1, 0xFFFF, INT32_MAX, 0xFFFF, 0, 0, 0},
         {static_cast<int32_t>(8191u * 65535u), 1, static_cast<int32_t>(8191u * 65535u),
          static_cast<int32_t>(8191u * 65535u), 0, 0, static_cast<int32_t>(8191u * 65535u * 0x7FFFFFFFu) / 125}},
    };
    for (const Case& c : cases) {
        FileInfoRecord r;
        r.total_frames = c.in.total_frames;
        r.blocks_per_frame = c.in.blocks_per_frame;
        r.last_frame_blocks = c.in.last_frame_blocks;
        r.channels = c.in.channels;
        r.sample_rate = c.in.sample_rate;
        r.bits_per_sample = c.in.bits_per_sample;
        r.wav_header_bytes = c.in.wav_header_bytes;
        r.terminating_bytes = c.in.terminating_bytes;
        r.compressed_bytes = c.in.compressed_bytes;
        compute_derived_fields(r);
        EXPECT_EQ(r.bytes_per_sample, c.in.bits_per_sample >> 3) << c.name;
        EXPECT_EQ(r.block_align, c.out.block_align) << c.name;
        EXPECT_EQ(r.total_blocks, c.out.total_blocks) << c.name;
        EXPECT_EQ(r.pcm_data_bytes, c.out.pcm_data_bytes) << c.name;
        EXPECT_EQ(r.pcm_file_bytes, c.out.pcm_file_bytes) << c.name;
        EXPECT_EQ(r.length_ms, c.out.length_ms) << c.name;
        EXPECT_EQ(r.average_bitrate, c.out.average_bitrate) << c.name;
        EXPECT_EQ(r.pcm_bitrate, c.out.pcm_bitrate) << c.name;
    }
}

TEST(DerivedFields, TruncationToInt32IsDefinedForEveryDouble) {
    EXPECT_EQ(truncate_to_int32(1.9), 1);
    EXPECT_EQ(truncate_to_int32(-1.9), -1);
    EXPECT_EQ(truncate_to_int32(2147483646.5), 2147483646);
    EXPECT_EQ(truncate_to_int32(2147483648.0), INT32_MAX);
    EXPECT_EQ(truncate_to_int32(-2147483649.0), INT32_MIN);
    EXPECT_EQ(truncate_to_int32(std::numeric_limits<double>::infinity()), INT32_MAX);
    EXPECT_EQ(truncate_to_int32(-std::numeric_limits<double>::infinity()), INT32_MIN);
    EXPECT_EQ(truncate_to_int32(std::nan("")), 0);
}

}  // namespace
