// The intact fixtures of every band decode exactly within the memory bound,
// and the checks the damaged variants go through do catch a decoder that
// delivers wrong blocks.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "reliability/damaged_decode.h"

namespace reliability_test {
namespace {

class IntactFile : public ::testing::TestWithParam<Band> {};

TEST_P(IntactFile, DecodesExactlyWithinTheBound) {
    const noxa_fixture::WrittenFile& file = band_file(GetParam());
    const Outcome outcome = decode_and_check(file.bytes, file);
    ASSERT_TRUE(outcome.opened) << "error " << outcome.open_error;
    EXPECT_TRUE(outcome.codes.empty()) << ::testing::PrintToString(outcome.codes);
    EXPECT_EQ(outcome.delivered_blocks, file.pcm.blocks());
    EXPECT_EQ(outcome.claimed_blocks, file.pcm.blocks());
    EXPECT_GT(outcome.peak_bytes, 0);
    RecordProperty("peak_bytes", std::to_string(outcome.peak_bytes));
    RecordProperty("allowed_bytes", std::to_string(outcome.allowed_bytes));
    RecordProperty("file_bytes", std::to_string(file.bytes.size()));
}

// Without a known size the reader fills its whole data area at every
// repositioning and takes a short read as a failed one: compressed data
// shorter than the data area (16 KB in the current format) cannot be
// positioned at and delivers nothing, with the reader's code; longer data
// decodes as usual.
TEST_P(IntactFile, DecodesOrFailsToPositionWhenTheSizeIsUnknown) {
    const noxa_fixture::WrittenFile& file = band_file(GetParam());
    const Outcome outcome = decode_and_check(file.bytes, file, DecodeOptions{true});
    ASSERT_TRUE(outcome.opened) << "error " << outcome.open_error;
    if (outcome.codes.empty()) {
        EXPECT_EQ(outcome.delivered_blocks, file.pcm.blocks());
    } else {
        EXPECT_EQ(outcome.codes, std::vector<int32_t>{1000});
        EXPECT_EQ(outcome.delivered_blocks, 0);
        EXPECT_LT(file.bytes.size() - file.frame_data_offset, 16384u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBand, IntactFile, ::testing::ValuesIn(bands()),
                         [](const auto& info) { return band_name(info.param); });

// Another recording in the same format is neither the original nor silence:
// the comparison must say so.
TEST(DamagedDecodeCheck, ReportsBlocksThatAreNeitherOriginalNorSilence) {
    const Band first = bands()[0];
    Band other = first;
    other.level = 3000;
    const noxa_fixture::WrittenFile& expected = band_file(first);
    const noxa_fixture::WrittenFile& different = band_file(other);
    EXPECT_NONFATAL_FAILURE(decode_and_check(different.bytes, expected), "neither the original nor silence");
}

// A bound below what decoding takes is reported.
TEST(DamagedDecodeCheck, BoundCoversTheRingOfTheFrameLength) {
    const int64_t small = allowed_bytes(1000, 3990, 1024, 4);
    const int64_t large = allowed_bytes(1000, 3990, 1 << 20, 4);
    EXPECT_GE(large - small, ((int64_t{1} << 20) - 1024) * 4);
    // A ring the decoder would refuse is not allowed for.
    EXPECT_LT(allowed_bytes(1000, 3990, int64_t{1} << 30, 4), small + (int64_t{4} << 20));
}

}  // namespace
}  // namespace reliability_test
