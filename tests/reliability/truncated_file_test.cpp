// Files cut short at many points: inside the tag-free start, the
// descriptor and header, the seek table, the stored WAV header and every
// frame. Each ends in an error, silence or a short stream.
#include <gtest/gtest.h>

#include <set>

#include "fixture/damage.h"
#include "reliability/damaged_decode.h"

namespace reliability_test {
namespace {

using noxa_fixture::WrittenFile;

// Cut points: every byte of the first 16 and of the headers' ends, both sides
// of each table and frame boundary, and spread through the frame data.
std::set<size_t> cut_points(const WrittenFile& file) {
    std::set<size_t> cuts;
    for (size_t i = 0; i < 16; ++i) cuts.insert(i);
    for (size_t at :
         {size_t(file.stream_offset) + 32, size_t(file.stream_offset) + 52, size_t(file.stream_offset) + 76,
          size_t(file.seek_table_offset), size_t(file.seek_table_offset) + 4, size_t(file.frame_data_offset)}) {
        for (size_t delta : {size_t(0), size_t(1), size_t(3)})
            cuts.insert(at + delta), cuts.insert(at - std::min(at, delta));
    }
    for (int32_t f = 0; f < file.total_frames(); ++f) {
        const auto [first, last] = file.frame_bytes(f);
        cuts.insert(first);
        cuts.insert(first + (last - first) / 3);
        cuts.insert(last - (last - first) / 5);
        cuts.insert(last);
    }
    for (size_t k = 1; k < 8; ++k) cuts.insert(file.bytes.size() * k / 8);
    cuts.insert(file.bytes.size() - 1);
    std::set<size_t> inside;
    for (size_t cut : cuts)
        if (cut < file.bytes.size()) inside.insert(cut);
    return inside;
}

class TruncatedFile : public ::testing::TestWithParam<Band> {};

TEST_P(TruncatedFile, EndsInAnErrorSilenceOrAShortStream) {
    const WrittenFile& file = band_file(GetParam());
    int opened = 0;
    for (size_t cut : cut_points(file)) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(file.bytes.size()));
        const std::vector<uint8_t> bytes = noxa_fixture::truncate_file(file.bytes, cut);
        const Outcome outcome = decode_and_check(bytes, file);
        opened += outcome.opened;
        // Nothing can come from a file whose magic is gone.
        if (cut < file.stream_offset + 4) {
            EXPECT_FALSE(outcome.opened);
        }
        if (outcome.opened) {
            EXPECT_FALSE(outcome.stopped_by_cap);
        }
    }
    // Cuts inside the frames leave the headers whole: those files open.
    EXPECT_GT(opened, file.total_frames());
}

// The same cuts through a source that cannot tell its size, where tables
// are gathered as they arrive instead of checked against the size.
TEST_P(TruncatedFile, EndsTheSameWayWhenTheSizeIsUnknown) {
    const WrittenFile& file = band_file(GetParam());
    for (size_t cut : cut_points(file)) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + ", size hidden");
        const Outcome outcome = decode_and_check(noxa_fixture::truncate_file(file.bytes, cut), file,
                                                 DecodeOptions{true});
        if (outcome.opened) {
            EXPECT_FALSE(outcome.stopped_by_cap);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBand, TruncatedFile, ::testing::ValuesIn(bands()),
                         [](const auto& info) { return band_name(info.param); });

}  // namespace
}  // namespace reliability_test
