// The round-trip table: files of every version band edge that changes
// decoding, every level the band has, mono and stereo, 8, 16 and 24 bits,
// written from known PCM and decoded through the decoder factory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/file_writer.h"
#include "fixture/header_writer.h"
#include "fixture/signals.h"
#include "fixture_tests/decode_support.h"
#include "fixture_tests/test_pcm.h"
#include "support/table_stride.h"

namespace {

using namespace noxa_fixture;
using namespace fixture_test;

struct Band {
    int32_t version;
    std::vector<int32_t> levels;
};

const std::vector<int32_t> kAllLevels = {1000, 2000, 3000, 4000, 5000};
const std::vector<int32_t> kOldLevels = {1000, 2000, 3000, 4000};

// Every version edge at which some decoding rule changes, and one old version.
const std::vector<Band> kBands = {
    {3990, kAllLevels}, {3989, kAllLevels}, {3980, kAllLevels}, {3979, kAllLevels}, {3950, kAllLevels},
    {3949, kOldLevels}, {3930, kOldLevels}, {3920, kOldLevels}, {3910, kOldLevels}, {3909, kOldLevels},
    {3900, kOldLevels}, {3890, kOldLevels}, {3881, kOldLevels}, {3880, kOldLevels}, {3860, kOldLevels},
    {3859, kOldLevels}, {3830, kOldLevels}, {3829, kOldLevels}, {3821, kOldLevels}, {3820, kOldLevels},
    {3800, kOldLevels}, {3799, kOldLevels}, {3700, kOldLevels}, {3600, kOldLevels}, {3320, kOldLevels},
    {3319, kOldLevels}, {3100, kOldLevels},
};

struct RoundTripCase {
    int32_t version;
    int32_t level;
    int32_t channels;
    int32_t bits;
    bool legacy_crc;
    bool reduced_keeps_stereo;  // which layout of this level a reduced run writes
};

std::string case_name(const ::testing::TestParamInfo<RoundTripCase>& info) {
    const RoundTripCase& c = info.param;
    return "v" + std::to_string(c.version) + "_l" + std::to_string(c.level) + (c.channels == 2 ? "_stereo" : "_mono") +
           std::to_string(c.bits) + (c.legacy_crc ? "" : "_checksum");
}

// Bit depths rotate over the levels of a band so that every band sees 8, 16
// and 24 bits in both channel counts without writing every combination.
std::vector<RoundTripCase> table_cases() {
    static const int32_t kBits[] = {16, 24, 8};
    std::vector<RoundTripCase> cases;
    for (size_t b = 0; b < kBands.size(); ++b) {
        const Band& band = kBands[b];
        for (size_t l = 0; l < band.levels.size(); ++l) {
            const int32_t stereo_bits = kBits[(b + l) % 3];
            const int32_t mono_bits = kBits[(b + l + 1) % 3];
            // Old files before 3900 are written alternately with the CRC and
            // with the frame checksum; from 3900 the range reader needs the CRC.
            const bool crc = band.version >= 3900 || (b + l) % 2 == 0;
            const bool reduced_keeps_stereo = (cases.size() / 2) % 2 == 0;
            cases.push_back({band.version, band.levels[l], 2, stereo_bits, crc, reduced_keeps_stereo});
            cases.push_back({band.version, band.levels[l], 1, mono_bits, !crc || band.version >= 3900, reduced_keeps_stereo});
        }
    }
    return cases;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesExactlyAndSeeksToTheSameBytes) {
    const RoundTripCase c = GetParam();
    // A reduced run (NOXA_TEST_STRIDE, under an emulator) still writes every
    // version and level, in one channel layout each, alternating.
    if (noxa_test::table_stride() > 1 && (c.channels == 2) != c.reduced_keeps_stereo) {
        GTEST_SKIP() << "the other layout of this level runs in a reduced run";
    }
    FileOptions options;
    options.version = c.version;
    options.level = c.level;
    options.legacy_crc = c.legacy_crc;
    const TestLayout layout = layout_for(c.version, c.level);
    options.blocks_per_frame = uses_descriptor(c.version) ? layout.blocks_per_frame : 0;
    PcmShape shape;
    if (c.bits == 24 && c.version < 3930) shape.loud_first = true;
    if (c.bits == 24 && c.version >= 3900 && c.version <= 3909) shape.shift = 4;
    const Pcm pcm = table_pcm(c.channels, c.bits, layout, 1, shape);
    const WrittenFile file = write_file(pcm, options);
    ASSERT_EQ(file.total_frames(), layout.frames);

    const Decoded decoded = decode_all(file.bytes);
    ASSERT_EQ(decoded.open_error, 0);
    EXPECT_TRUE(decoded.codes.empty()) << "first code " << decoded.codes.front();
    ASSERT_EQ(decoded.pcm.size(), file.pcm.bytes.size());
    EXPECT_EQ(first_difference(decoded.pcm, file.pcm.bytes), -1);
    expect_seeks_match(file, decoded.pcm);
}

INSTANTIATE_TEST_SUITE_P(EveryBand, RoundTrip, ::testing::ValuesIn(table_cases()), case_name);

}  // namespace
