// PCM bytes and check values of legacy frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "container/wave_format.h"
#include "decode/legacy_samples.h"

namespace noxa_ape {
namespace {

// Takes channels before bits, while fill_wave_format wants the bits first; swapping them would
// still compile.
WaveFormat format_of(int channels, int bits) {
    WaveFormat format;
    fill_wave_format(&format, 44100, bits, channels);
    return format;
}

// x and y hold one value per block. For mono, y stays empty and the test passes a null pointer;
// bytes is empty where the format writes nothing.
struct WriteCase {
    const char* name;
    int channels;
    int bits;
    int32_t version;
    std::vector<int32_t> x;
    std::vector<int32_t> y;
    std::vector<uint8_t> bytes;
};

class LegacySamplesWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(LegacySamplesWrite, WritesTheBytesOfEachBlock) {
    const WriteCase& c = GetParam();
    // Eight spare bytes of 0xAA behind the expected output reveal a write past the last block.
    std::vector<uint8_t> out(c.bytes.size() + 8, 0xAA);
    const WaveFormat format = format_of(c.channels, c.bits);
    write_legacy_samples(c.x.data(), c.channels == 2 ? c.y.data() : nullptr, int32_t(c.x.size()), format, out.data(),
                         c.version);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.bytes.size()), c.bytes);
    // Nothing behind the blocks is touched.
    for (size_t i = c.bytes.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xAA) << i;
    // The block size has to agree with what was written, also for odd depths: 32-bit stereo gives
    // 0 bytes per block, while 32-bit mono counts as 2.
    EXPECT_EQ(legacy_block_bytes(format) * int32_t(c.x.size()), int32_t(c.bytes.size()));
    // Without the CRC: the same bytes, and their count.
    std::vector<uint8_t> plain(c.bytes.size() + 8, 0xAA);
    EXPECT_EQ(write_legacy_pcm(c.x.data(), c.channels == 2 ? c.y.data() : nullptr, int32_t(c.x.size()), format,
                               plain.data(), c.version),
              c.bytes.size());
    // Compares the spare bytes too, so the variant without the CRC is held to the same limit.
    EXPECT_EQ(plain, out);
}

// In the first case y / 2 is -1, so the samples are 0 + 1 = 1 and 1 - 3 = -2, stored low byte
// first as 01 00 FE FF. In the wrapping case the first sample becomes 0x80000000 and the second
// 0x7FFFFFFE, whose low halves are 0000 and FFFE. For 8-bit stereo, x 5 and y 2 give 4 and 6, or
// 0x84 and 0x86 once 128 is added.
INSTANTIATE_TEST_SUITE_P(
    Formats, LegacySamplesWrite,
    ::testing::Values(
        // Mid and side: first = x - y / 2 truncating, second = first + y.
        WriteCase{"stereo16_odd_negative_side", 2, 16, 3990, {0}, {-3}, {0x01, 0x00, 0xFE, 0xFF}},
        // 16-bit stereo keeps the low 16 bits instead of refusing the value.
        WriteCase{"stereo16_truncates", 2, 16, 3800, {40000}, {0}, {0x40, 0x9C, 0x40, 0x9C}},
        // Wrapping mid/side arithmetic at the ends of the int32 range.
        WriteCase{"stereo16_wraps", 2, 16, 3800, {std::numeric_limits<int32_t>::max()}, {-2}, {0x00, 0x00, 0xFE, 0xFF}},
        WriteCase{"stereo8_offset_after_3830", 2, 8, 3831, {0, 5}, {0, 2}, {0x80, 0x80, 0x84, 0x86}},
        WriteCase{"stereo8_no_offset_up_to_3830", 2, 8, 3830, {0, 5}, {0, 2}, {0x00, 0x00, 0x04, 0x06}},
        WriteCase{"stereo24",
                  2,
                  24,
                  3900,
                  {-1, 0},
                  {0, -16777216},
                  {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80}},
        WriteCase{"stereo_unknown_depth_writes_nothing", 2, 32, 3900, {1, 2}, {3, 4}, {}},
        WriteCase{"mono8_offset_after_3830", 1, 8, 3900, {0, -128, 127}, {}, {0x80, 0x00, 0xFF}},
        WriteCase{"mono8_no_offset_up_to_3830", 1, 8, 3830, {0, -128, 127}, {}, {0x00, 0x80, 0x7F}},
        // Values below -2^23 keep all bits set, unlike plain truncation.
        WriteCase{"mono24",
                  1,
                  24,
                  3900,
                  {-1, -8388608, -8388609, 0x123456},
                  {},
                  {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12}},
        WriteCase{"mono16_truncates", 1, 16, 3900, {70000, -1}, {}, {0x70, 0x11, 0xFF, 0xFF}},
        WriteCase{"mono_unknown_depth_as_16", 1, 32, 3900, {0x12345678}, {}, {0x78, 0x56}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// 0xCBF43926 is the well-known CRC-32 check value for these nine digits. The function returns all
// 32 bits; the shift right by one that frames store is not part of it.
TEST(LegacySamples, CrcIsTheStandardCrc32OfTheBytesWritten) {
    // 8-bit mono before 3831 writes the values unchanged: "123456789".
    const std::vector<int32_t> x = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    std::vector<uint8_t> out(x.size());
    EXPECT_EQ(write_legacy_samples(x.data(), nullptr, int32_t(x.size()), format_of(1, 8), out.data(), 3800),
              0xCBF43926u);
}

TEST(LegacySamples, NothingWrittenGivesZero) {
    const int32_t x[2] = {1, 2};
    uint8_t out[8] = {};
    // Three channels have no sample layout, so no byte is written and the result is 0.
    EXPECT_EQ(write_legacy_samples(x, x, 2, format_of(3, 16), out, 3900), 0u);
    // With no blocks the CRC runs over no bytes, which also gives 0 because the initial and the
    // final inversion cancel out.
    EXPECT_EQ(write_legacy_samples(x, x, 0, format_of(2, 16), out, 3900), 0u);
    EXPECT_EQ(legacy_block_bytes(format_of(3, 16)), 0);
}

// The sum is unsigned and kept modulo 2^32; the first case is 5 + 7 + 0 = 12.
TEST(LegacySamples, FrameSumAddsMagnitudesWrapping) {
    const int32_t min = std::numeric_limits<int32_t>::min();
    const int32_t mono[3] = {-5, 7, 0};
    EXPECT_EQ(frame_sum(mono, nullptr, 1, 3), 12u);
    const int32_t big[1] = {min};
    // The magnitude of the smallest int32 is 2^31, which fits only in an unsigned value; negating
    // it as a signed one would overflow.
    EXPECT_EQ(frame_sum(big, nullptr, 1, 1), 0x80000000u);
    const int32_t two_big[2] = {min, min};
    // 2^31 + 2^31 is 2^32, which wraps to 0.
    EXPECT_EQ(frame_sum(two_big, nullptr, 1, 2), 0u);
    // Stereo sums the magnitudes of the recovered samples: x 0, y -3 gives 1 and -2.
    const int32_t x[2] = {0, 10};
    const int32_t y[2] = {-3, 4};
    // The first pair gives 1 and -2, so 3. The second has y / 2 = 2, giving 10 - 2 = 8 and 8 + 4 =
    // 12.
    EXPECT_EQ(frame_sum(x, y, 2, 2), 3u + 8u + 12u);
    EXPECT_EQ(frame_sum(x, y, 3, 2), 0u);
}

}  // namespace
}  // namespace noxa_ape
