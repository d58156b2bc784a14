// Single bytes inverted in the headers, the tables and the frames.
#include <gtest/gtest.h>

#include <set>

#include "fixture/damage.h"
#include "reliability/damaged_decode.h"
#include "support/table_stride.h"

namespace reliability_test {
namespace {

using noxa_fixture::WrittenFile;

std::vector<uint8_t> inverted(const std::vector<uint8_t>& bytes, size_t at) {
    std::vector<uint8_t> copy = bytes;
    copy[at] = uint8_t(~copy[at]);
    return copy;
}

class FlippedByte : public ::testing::TestWithParam<Band> {};

// Every byte from the magic to the first frame: descriptor, header, seek
// table (and bit table), stored WAV header. Under NOXA_TEST_STRIDE each band
// takes every Nth byte, the bands starting at different bytes.
TEST_P(FlippedByte, InHeadersAndTables) {
    const WrittenFile& file = band_file(GetParam());
    ASSERT_LE(file.frame_data_offset, file.bytes.size());
    const size_t stride = noxa_test::table_stride();
    size_t band_index = 0;
    while (band_index < bands().size() && band_name(bands()[band_index]) != band_name(GetParam())) ++band_index;
    const size_t first = file.stream_offset + band_index % stride;
    for (size_t at = first; at < file.frame_data_offset; at += stride) {
        SCOPED_TRACE("byte " + std::to_string(at));
        decode_and_check(inverted(file.bytes, at), file);
    }
}

// The first, a middle and the last bytes of every frame, and two bytes in
// a row, which the frame checks must catch without the decoding running off.
TEST_P(FlippedByte, InFrames) {
    const WrittenFile& file = band_file(GetParam());
    for (int32_t f = 0; f < file.total_frames(); ++f) {
        const auto [first, last] = file.frame_bytes(f);
        if (last <= first) continue;
        for (size_t at : std::set<size_t>{first, first + 1, (first + last) / 2, last - 1}) {
            SCOPED_TRACE("frame " + std::to_string(f) + " byte " + std::to_string(at));
            const Outcome outcome = decode_and_check(inverted(file.bytes, at), file);
            EXPECT_TRUE(outcome.opened);
            EXPECT_FALSE(outcome.stopped_by_cap);
        }
        SCOPED_TRACE("frame " + std::to_string(f) + ", two bytes");
        decode_and_check(noxa_fixture::flip_frame_bytes(file, f, 2), file);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBand, FlippedByte, ::testing::ValuesIn(bands()),
                         [](const auto& info) { return band_name(info.param); });

}  // namespace
}  // namespace reliability_test
