// Damaged fixtures: a flipped byte and truncation at any point, decoded
// through the decoder factory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture_tests/decode_support.h"
#include "fixture_tests/test_pcm.h"

namespace {

using namespace noxa_fixture;
using namespace fixture_test;

struct DamageCase {
    int32_t version;
    int32_t level;
    int32_t channels;
    int32_t bits;
};

std::string damage_name(const ::testing::TestParamInfo<DamageCase>& info) {
    const DamageCase& c = info.param;
    return "v" + std::to_string(c.version) + "_l" + std::to_string(c.level) + "_c" + std::to_string(c.channels) + "_b" +
           std::to_string(c.bits);
}

WrittenFile noisy_file(const DamageCase& c) {
    FileOptions options;
    options.version = c.version;
    options.level = c.level;
    TestLayout layout = layout_for(c.version, c.level);
    if (uses_descriptor(c.version)) options.blocks_per_frame = layout.blocks_per_frame;
    Pcm pcm = generate_signal(Signal::Noise, c.channels, c.bits, 44100, layout.total_blocks(), 5);
    return write_file(pcm, options);
}

size_t frame_offset(const WrittenFile& file, int32_t frame) {
    return size_t(file.frames[size_t(frame)].first_block) * size_t(file.pcm.block_align());
}

size_t frame_length(const WrittenFile& file, int32_t frame) {
    return size_t(file.frames[size_t(frame)].blocks) * size_t(file.pcm.block_align());
}

bool is_current(int32_t version) { return version >= 3930; }

// Both tests pull a frame's worth per call: a legacy call that meets a
// damaged frame fails as a whole (the blocks it had already copied are not
// delivered), so frame-sized calls deliver exactly the frames before it.

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

// Current files replace exactly the damaged frame by silence and go on;
// legacy files end the stream at the damaged frame.
TEST_P(DamagedFile, FlippedByteSilencesOrEndsAtThatFrame) {
    const DamageCase c = GetParam();
    const WrittenFile file = noisy_file(c);
    ASSERT_GE(file.total_frames(), 2);
    const int32_t damaged = 1;
    const Decoded decoded = decode_all(flip_frame_bytes(file, damaged, 2), file.blocks_per_frame);
    ASSERT_EQ(decoded.open_error, 0);
    const std::vector<uint8_t>& want = file.pcm.bytes;
    const size_t start = frame_offset(file, damaged);
    const size_t length = frame_length(file, damaged);
    ASSERT_GE(decoded.pcm.size(), start);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + long(start), decoded.pcm.begin()));
    if (is_current(c.version)) {
        ASSERT_EQ(decoded.pcm.size(), want.size());
        ASSERT_FALSE(decoded.codes.empty());
        EXPECT_EQ(decoded.codes.front(), 1009);
        const uint8_t silence = c.bits == 8 ? 0x7F : 0x00;
        for (size_t i = start; i < start + length; ++i) ASSERT_EQ(decoded.pcm[i], silence) << "byte " << i;
        EXPECT_TRUE(
            std::equal(want.begin() + long(start + length), want.end(), decoded.pcm.begin() + long(start + length)));
        // Seeking into the damaged frame gives its silence, seeking behind
        // it the intact audio again.
        OpenFile f = open_file(flip_frame_bytes(file, damaged, 2));
        ASSERT_NE(f.decoder, nullptr);
        const int32_t inside = file.frames[size_t(damaged)].first_block + 10;
        ASSERT_EQ(f.decoder->seek(inside), 0);
        Decoded part;
        pull(*f.decoder, f.block_align, 64, part, 64);
        ASSERT_EQ(part.pcm.size(), size_t(64 * f.block_align));
        for (uint8_t b : part.pcm) ASSERT_EQ(b, silence);
        const int32_t behind = file.frames[size_t(damaged) + 1].first_block + 3;
        ASSERT_EQ(f.decoder->seek(behind), 0);
        Decoded after;
        pull(*f.decoder, f.block_align, 64, after, 64);
        EXPECT_TRUE(after.codes.empty());
        EXPECT_TRUE(std::equal(after.pcm.begin(), after.pcm.end(), want.begin() + long(behind) * f.block_align));
    } else {
        EXPECT_EQ(decoded.pcm.size(), start);
        ASSERT_FALSE(decoded.codes.empty());
        EXPECT_EQ(decoded.codes.back(), -1);
    }
}

// A cut anywhere: the frames that lie wholly before it come out exactly, the
// rest is silence (current) or missing (legacy), and nothing faults.
TEST_P(DamagedFile, TruncatedFileDeliversTheIntactFramesThenEnds) {
    const DamageCase c = GetParam();
    const WrittenFile file = noisy_file(c);
    const size_t size = file.bytes.size();
    std::vector<size_t> cuts = {0, 3, 20, file.stream_offset + 40, file.frame_data_offset, file.frame_data_offset + 9};
    for (int32_t f = 0; f < file.total_frames(); ++f) {
        const auto [first, last] = file.frame_bytes(f);
        cuts.push_back((first + last) / 2);
        cuts.push_back(last);
    }
    cuts.push_back(size - 1);
    for (size_t cut : cuts) {
        if (cut > size) continue;
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(size));
        const Decoded decoded = decode_all(truncate_file(file.bytes, cut), file.blocks_per_frame);
        if (decoded.open_error != 0) {
            EXPECT_TRUE(decoded.pcm.empty());
            continue;
        }
        ASSERT_LE(decoded.pcm.size(), file.pcm.bytes.size());
        // Frames whose bits (and the two bytes a frame end may look at) lie
        // before the cut are intact.
        size_t intact = 0;
        for (int32_t f = 0; f < file.total_frames(); ++f) {
            const uint32_t end = file.frame_data_offset + 4 * ((file.frames[size_t(f)].end_bit + 16 + 31) / 32);
            if (end > cut) break;
            intact = frame_offset(file, f) + frame_length(file, f);
        }
        ASSERT_GE(decoded.pcm.size(), std::min(intact, decoded.pcm.size()));
        const size_t compare = std::min(intact, decoded.pcm.size());
        EXPECT_EQ(
            first_difference(std::vector<uint8_t>(decoded.pcm.begin(), decoded.pcm.begin() + long(compare)),
                             std::vector<uint8_t>(file.pcm.bytes.begin(), file.pcm.bytes.begin() + long(compare))),
            -1);
        EXPECT_GE(decoded.pcm.size(), intact) << "intact frames missing";
    }
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, DamagedFile,
                         ::testing::Values(DamageCase{3990, 2000, 2, 16}, DamageCase{3990, 3000, 1, 8},
                                           DamageCase{3980, 1000, 2, 24}, DamageCase{3940, 2000, 2, 16},
                                           DamageCase{3920, 1000, 2, 16}, DamageCase{3880, 2000, 1, 16},
                                           DamageCase{3800, 3000, 2, 16}, DamageCase{3600, 1000, 2, 8}),
                         damage_name);

}  // namespace
