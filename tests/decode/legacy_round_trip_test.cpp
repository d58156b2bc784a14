// Known PCM written by the fixture writer in representative legacy bands and
// decoded by the legacy decoder: the exact bytes must come back, in requests
// of any size and after seeks into the middle of a frame.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "container/info_key.h"
#include "container/result_code.h"
#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "legacy_test_files.h"

namespace noxa_test {
namespace {

using noxa_ape::LegacyDecoder;
using noxa_fixture::FileOptions;
using noxa_fixture::Signal;
using noxa_fixture::WrittenFile;

// The tests fill this by position, so a field added or moved here shifts every Band{...} in the
// file. With crc false the frames carry a checksum instead.
struct Band {
    const char* name;
    int32_t version;
    int32_t level;
    int32_t channels;
    int32_t bits;
    bool crc;
    Signal signal;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Band; failures then show the band's name instead of its raw bytes.
void PrintTo(const Band& band, std::ostream* os) { *os << band.name; }

// A little over three frames, so that frames follow frames in the stream and
// the last one is short.
WrittenFile write_band(const Band& band) {
    FileOptions options;
    options.version = band.version;
    options.level = band.level;
    options.legacy_crc = band.crc;
    const int32_t bpf = noxa_fixture::default_blocks_per_frame(band.version, band.level);
    // With a bpf of 9000 this gives 27000 + 3000 = 30000 blocks: frames 0 to 2 are whole and frame
    // 3 holds 3000. The tests below rely on this shape when they compute block positions.
    const int32_t blocks = 3 * bpf + bpf / 3;
    return noxa_fixture::write_file(
        noxa_fixture::generate_signal(band.signal, band.channels, band.bits, 44100, blocks, uint32_t(band.version)),
        options);
}

// Reads from the decoder's current position until a call fails or delivers no blocks. The code of
// the last call stays in result; callers preset it to -99, so a 0 afterwards must come from the
// decoder.
std::vector<uint8_t> read_all(LegacyDecoder& decoder, int32_t block_align, int32_t chunk, int32_t* result) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(size_t(chunk) * block_align);
    // The cap ends the loop for a decoder that never reports its end; the test then fails on the
    // size instead of hanging.
    for (int calls = 0; calls < 100000; ++calls) {
        int32_t blocks = 0;
        *result = decoder.get_data(buffer.data(), chunk, &blocks);
        if (*result != 0 || blocks <= 0) break;
        // A call may deliver fewer blocks than asked for, so only the delivered part of the buffer
        // is kept. Blocks that come with an error code are dropped by the break above.
        out.insert(out.end(), buffer.begin(), buffer.begin() + size_t(blocks) * block_align);
    }
    return out;
}

class LegacyRoundTrip : public ::testing::TestWithParam<Band> {};

TEST_P(LegacyRoundTrip, DecodesTheExactPcm) {
    const WrittenFile file = write_band(GetParam());
    OpenedLegacy opened = open_legacy(file.bytes);
    // This has to hold before the decoder is touched: open_legacy leaves the decoder null when the
    // file information fails.
    ASSERT_EQ(opened.info_error, 0);
    ASSERT_EQ(opened.decoder_error, 0);
    const int32_t align = file.pcm.block_align();
    int32_t result = -99;
    // An odd request size, so that requests straddle every frame boundary.
    const std::vector<uint8_t> pcm = read_all(*opened.decoder, align, 1777, &result);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(pcm.size(), file.pcm.bytes.size());
    EXPECT_TRUE(pcm == file.pcm.bytes);
}

TEST_P(LegacyRoundTrip, SeekIntoFrameThreeContinuesExactly) {
    const WrittenFile file = write_band(GetParam());
    OpenedLegacy opened = open_legacy(file.bytes);
    ASSERT_EQ(opened.decoder_error, 0);
    LegacyDecoder& decoder = *opened.decoder;
    const int32_t align = file.pcm.block_align();
    // With 9000 blocks per frame this is 27000 - 4500 = 22500, which lies 4500 blocks into frame
    // 2, the third frame when counting from 0.
    const int32_t target = 3 * file.blocks_per_frame - file.blocks_per_frame / 2;  // middle of frame 2
    // One decoder serves all three seeks. Each pass reads to the end, so the seek to block 5 goes
    // backwards from an exhausted decoder, and the last one lands inside the short final frame
    // with three blocks left.
    for (int32_t block : {target, 5, file.pcm.blocks() - 3}) {
        ASSERT_EQ(decoder.seek(block), 0) << block;
        // The position must be right straight after the seek, before any data is requested.
        EXPECT_EQ(decoder.get_info(noxa_ape::DecoderBlock), block);
        int32_t result = -99;
        const std::vector<uint8_t> rest = read_all(decoder, align, 4096, &result);
        EXPECT_EQ(result, 0);
        // This stops the test on a wrong size, because the comparison below walks the file's PCM
        // for as long as rest lasts and would run past its end if rest were too long.
        ASSERT_EQ(rest.size(), file.pcm.bytes.size() - size_t(block) * align) << block;
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), file.pcm.bytes.begin() + size_t(block) * align)) << block;
    }
}

// Every band runs through both tests. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores. Several versions come in neighbouring
// pairs; 3830 and 3831, for example, stand on either side of the point where 8-bit samples gain
// their offset of 128.
INSTANTIATE_TEST_SUITE_P(Bands, LegacyRoundTrip,
                         ::testing::Values(
                             // First-generation codes; consecutive frames at the exact bit.
                             Band{"v3800_level2000_stereo16_crc", 3800, 2000, 2, 16, true, Signal::Music},
                             Band{"v3810_level3000_stereo16_crc", 3810, 3000, 2, 16, true, Signal::Music},
                             Band{"v3820_level2000_mono16_crc", 3820, 2000, 1, 16, true, Signal::Noise},
                             Band{"v3821_level2000_stereo16_crc", 3821, 2000, 2, 16, true, Signal::Sine},
                             Band{"v3850_level1000_stereo16_checksum", 3850, 1000, 2, 16, false, Signal::Music},
                             Band{"v3319_level1000_mono16_checksum", 3319, 1000, 1, 16, false, Signal::Sine},
                             Band{"v3320_level1000_stereo16_checksum", 3320, 1000, 2, 16, false, Signal::Music},
                             Band{"v3830_level2000_stereo8_crc", 3830, 2000, 2, 8, true, Signal::Music},
                             Band{"v3831_level2000_stereo8_crc", 3831, 2000, 2, 8, true, Signal::Music},
                             Band{"v3600_level4000_stereo16_crc", 3600, 4000, 2, 16, true, Signal::Music},
                             Band{"v3830_level4000_stereo16_crc", 3830, 4000, 2, 16, true, Signal::Music},
                             // Second-generation codes, with the escape from 3881.
                             Band{"v3870_level3000_stereo24_crc", 3870, 3000, 2, 24, true, Signal::Music},
                             Band{"v3885_level2000_mono8_checksum", 3885, 2000, 1, 8, false, Signal::Extremes}),
                         [](const ::testing::TestParamInfo<Band>& info) { return std::string(info.param.name); });

TEST(LegacyRoundTripKeys, FrameBitrateKeyLooksAtTheNextFrame) {
    const WrittenFile file = write_band(Band{"", 3850, 2000, 2, 16, true, Signal::Music});
    OpenedLegacy opened = open_legacy(file.bytes);
    LegacyDecoder& decoder = *opened.decoder;
    const int32_t bpf = file.blocks_per_frame;
    // Block bpf + 100 lies in frame 1, yet the decoder's own key must give the value that the
    // per-frame key gives for frame 2.
    ASSERT_EQ(decoder.seek(bpf + 100), 0);
    EXPECT_EQ(decoder.get_info(noxa_ape::DecoderFrameBitrate), decoder.get_info(noxa_ape::FrameBitrate, 2));
    ASSERT_EQ(decoder.seek(3 * bpf + 1), 0);  // the last frame: nothing follows
    EXPECT_EQ(decoder.get_info(noxa_ape::DecoderFrameBitrate), 0);
}

TEST(LegacyRoundTripDamage, DamagedFrameEndsTheCallAndTheNextFrameDecodes) {
    const WrittenFile file = write_band(Band{"", 3870, 2000, 2, 16, true, Signal::Music});
    OpenedLegacy opened = open_legacy(noxa_fixture::flip_frame_bytes(file, 1, 4));
    LegacyDecoder& decoder = *opened.decoder;
    const int32_t bpf = file.blocks_per_frame;
    const int32_t align = file.pcm.block_align();
    // The buffer holds exactly one frame and each request asks for one frame, so the three calls
    // below meet frames 0, 1 and 2 in turn.
    std::vector<uint8_t> buffer(size_t(bpf) * align);
    // Starting from -1 shows that the count really is set by the call.
    int32_t blocks = -1;
    ASSERT_EQ(decoder.get_data(buffer.data(), bpf, &blocks), 0);
    EXPECT_EQ(blocks, bpf);
    EXPECT_EQ(decoder.get_data(buffer.data(), bpf, &blocks), noxa_ape::kFailure);
    // The failing call must reset the count; otherwise the bpf left by the first call would pass
    // for delivered data.
    EXPECT_EQ(blocks, 0);
    // Frame 2 is found through the seek table and decodes exactly.
    ASSERT_EQ(decoder.get_data(buffer.data(), bpf, &blocks), 0);
    ASSERT_EQ(blocks, bpf);
    // The expected data starts two frames into the file: the damaged frame is skipped, and no
    // silence is delivered in its place.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), file.pcm.bytes.begin() + size_t(2) * bpf * align));
}

}  // namespace
}  // namespace noxa_test
