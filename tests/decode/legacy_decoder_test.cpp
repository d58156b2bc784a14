// The legacy decoder over hand-built files of silent frames: delivery in
// pieces, the block range, seeking, the keys it answers, and what a frame
// that fails its check does to get_data and seek.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "container/info_key.h"
#include "container/result_code.h"
#include "legacy_test_files.h"

namespace noxa_test {
namespace {

using noxa_ape::LegacyDecoder;

// Decodes in requests of `chunk` blocks until a request delivers nothing.
struct Drained {
    std::vector<uint8_t> bytes;
    // Counts each request made, including the last one that delivered nothing or failed.
    int32_t calls = 0;
    // Result of the last request, so 0 means the stream simply ran out and anything else means a
    // frame failed.
    int32_t result = 0;
};

// Unlike a loop that skips over bad frames, this one stops at the first failure, and bytes then
// holds what arrived before it. The buffer must hold chunk blocks, because a request may be filled
// completely.
Drained drain(LegacyDecoder& decoder, int32_t block_align, int32_t chunk) {
    Drained out;
    std::vector<uint8_t> buffer(size_t(chunk) * block_align);
    for (;;) {
        // Starting from -1 ends the loop if the decoder reports success without setting the count.
        int32_t blocks = -1;
        out.result = decoder.get_data(buffer.data(), chunk, &blocks);
        ++out.calls;
        // The end of the stream is a result of 0 with no blocks, so both values must be looked at;
        // testing the result alone would loop forever at the end.
        if (out.result != 0 || blocks <= 0) break;
        EXPECT_LE(blocks, chunk);
        out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + size_t(blocks) * block_align);
    }
    return out;
}

// Position in blocks, counted from the start of the decoder's range and not from the start of the
// file.
int64_t position(LegacyDecoder& decoder) { return decoder.get_info(noxa_ape::DecoderBlock); }

// One file layout together with the request size it is drained with, so that delivery is tried
// with requests that do not line up with the frames.
struct WholeFileCase {
    const char* name;
    SilentFileLayout layout;
    int32_t chunk;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct. It must stay in the namespace of WholeFileCase for that.
void PrintTo(const WholeFileCase& c, std::ostream* os) { *os << c.name; }

class LegacyDecoderWholeFile : public ::testing::TestWithParam<WholeFileCase> {};

// Silent frames make the expected output computable without a reference decoder: total_blocks
// times block_align copies of a single byte.
TEST_P(LegacyDecoderWholeFile, DeliversEveryBlockOfEveryFrame) {
    const WholeFileCase& c = GetParam();
    const SilentFile file = build_silent_file(c.layout);
    OpenedLegacy opened = open_legacy(file.bytes);
    ASSERT_EQ(opened.info_error, 0);
    ASSERT_EQ(opened.decoder_error, 0);
    LegacyDecoder& decoder = *opened.decoder;
    // Opened without a start or finish block, the range is the whole file.
    EXPECT_EQ(decoder.get_info(noxa_ape::DecoderTotalBlocks), file.total_blocks);

    const Drained out = drain(decoder, file.block_align, c.chunk);
    EXPECT_EQ(out.result, 0);
    // Fatal on purpose: the expected vector below takes its length from the output itself, so a
    // short delivery would pass the comparison if its size were not settled first.
    ASSERT_EQ(out.bytes.size(), size_t(file.total_blocks) * file.block_align);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(out.bytes.size(), file.silent_byte));
    EXPECT_EQ(position(decoder), file.total_blocks);
    // Past the end a request delivers nothing and is no error.
    std::vector<uint8_t> buffer(64);
    int32_t blocks = -1;
    EXPECT_EQ(decoder.get_data(buffer.data(), 4, &blocks), 0);
    EXPECT_EQ(blocks, 0);
}

// Three frames with a last one of 777 blocks, giving 2 * blocks_per_frame + 777 in total. Tests
// that need more frames or damaged ones change the returned copy before building the file.
SilentFileLayout layout(int32_t version, int32_t channels, int32_t bits, bool crc) {
    SilentFileLayout s;
    s.version = version;
    s.channels = channels;
    s.bits = bits;
    s.crc = crc;
    s.frames = 3;
    s.last_frame_blocks = 777;
    return s;
}

// The versions include both sides of two format changes, 3800 and 3801 for where a frame starts,
// 3830 and 3831 for the offset in 8-bit output. The case names become part of the test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bands, LegacyDecoderWholeFile,
    ::testing::Values(WholeFileCase{"v3900_stereo16_crc", layout(3900, 2, 16, true), 4096},
                      WholeFileCase{"v3920_mono16_crc", layout(3920, 1, 16, true), 100000},
                      WholeFileCase{"v3900_stereo8_crc", layout(3900, 2, 8, true), 5000},
                      WholeFileCase{"v3910_stereo24_crc", layout(3910, 2, 24, true), 73728},
                      WholeFileCase{"v3900_stereo16_checksum", layout(3900, 2, 16, false), 30000},
                      // Up to 3800 a frame starts at the very bit where the last
                      // one ended (31-bit frames here); from 3801 at a byte.
                      WholeFileCase{"v3800_stereo16_checksum_exact_bits", layout(3800, 2, 16, false), 2000},
                      WholeFileCase{"v3801_stereo16_checksum_byte_aligned", layout(3801, 2, 16, false), 2000},
                      WholeFileCase{"v3320_mono8_checksum", layout(3320, 1, 8, false), 9216},
                      WholeFileCase{"v3830_stereo8_crc_no_offset", layout(3830, 2, 8, true), 3000},
                      WholeFileCase{"v3831_stereo8_crc_offset", layout(3831, 2, 8, true), 3000},
                      WholeFileCase{"v3850_mono16_crc", layout(3850, 1, 16, true), 1000},
                      WholeFileCase{"v3890_stereo24_crc", layout(3890, 2, 24, true), 10000}),
    [](const ::testing::TestParamInfo<WholeFileCase>& info) { return std::string(info.param.name); });

// The limit lies between 3920 and 3921. The file information accepts all three versions, so the
// refusal comes from the decoder's own check.
TEST(LegacyDecoder, RefusesVersionsAbove3920) {
    for (int32_t version : {3920, 3921, 3929}) {
        OpenedLegacy opened = open_legacy(build_silent_file(layout(version, 2, 16, true)).bytes);
        ASSERT_EQ(opened.info_error, 0);
        EXPECT_EQ(opened.decoder_error, version > 3920 ? -1 : 0) << version;
    }
}

TEST(LegacyDecoder, RequestsAreCutAtTheEndOfTheRange) {
    const SilentFile file = build_silent_file(layout(3900, 2, 16, true));
    OpenedLegacy opened = open_legacy(file.bytes);
    LegacyDecoder& decoder = *opened.decoder;
    // Sized for the request and not for what is delivered, since the test asks for ten blocks more
    // than exist.
    std::vector<uint8_t> buffer(size_t(file.total_blocks + 10) * file.block_align);
    int32_t blocks = -1;
    // Nothing asked, nothing delivered (the first call still initialises).
    EXPECT_EQ(decoder.get_data(buffer.data(), 0, &blocks), 0);
    EXPECT_EQ(blocks, 0);
    // A negative request counts as an empty one and is no error.
    EXPECT_EQ(decoder.get_data(buffer.data(), -5, &blocks), 0);
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(decoder.get_data(buffer.data(), file.total_blocks + 10, &blocks), 0);
    EXPECT_EQ(blocks, file.total_blocks);
    // The count pointer may be null. The position is already at the end, so nothing is written
    // either.
    EXPECT_EQ(decoder.get_data(buffer.data(), 1, nullptr), 0);
    EXPECT_EQ(position(decoder), file.total_blocks);
}

TEST(LegacyDecoder, RangeLimitsDeliveryAndPositions) {
    const SilentFile file = build_silent_file(layout(3900, 2, 16, true));
    // The range starts inside frame 1 and ends inside frame 2, so both cuts fall within a frame.
    // Its length is (2 * blocks_per_frame + 100) - (blocks_per_frame + 5), which is
    // blocks_per_frame + 95.
    const int32_t start = file.blocks_per_frame + 5;
    const int32_t finish = 2 * file.blocks_per_frame + 100;
    OpenedLegacy opened = open_legacy(file.bytes, start, finish);
    ASSERT_EQ(opened.decoder_error, 0);
    LegacyDecoder& decoder = *opened.decoder;
    EXPECT_EQ(decoder.get_info(noxa_ape::DecoderTotalBlocks), finish - start);
    // With a range set, these keys describe a WAV file holding just the range: nothing follows the
    // audio, and the header is the plain 44-byte one.
    EXPECT_EQ(decoder.get_info(noxa_ape::TerminatingBytes), 0);
    EXPECT_EQ(decoder.get_info(noxa_ape::WavHeaderBytes), 44);
    const Drained out = drain(decoder, file.block_align, 10000);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.bytes.size(), size_t(finish - start) * file.block_align);
    EXPECT_EQ(position(decoder), finish - start);
    // Block 0 is the start of the range here, which is block blocks_per_frame + 5 of the file.
    ASSERT_EQ(decoder.seek(0), 0);
    EXPECT_EQ(position(decoder), 0);
}

TEST(LegacyDecoder, SeekLandsOnTheTargetAndContinuesSeamlessly) {
    SilentFileLayout s = layout(3900, 2, 16, true);
    s.frames = 5;
    const SilentFile file = build_silent_file(s);
    OpenedLegacy opened = open_legacy(file.bytes);
    LegacyDecoder& decoder = *opened.decoder;
    const int32_t target = 3 * file.blocks_per_frame + 1234;  // the middle of frame 3
    ASSERT_EQ(decoder.seek(target), 0);
    EXPECT_EQ(position(decoder), target);
    // A request smaller than what is left of frame 3 is served from it.
    std::vector<uint8_t> buffer(size_t(file.blocks_per_frame) * 2 * file.block_align);
    int32_t blocks = 0;
    ASSERT_EQ(decoder.get_data(buffer.data(), 100, &blocks), 0);
    EXPECT_EQ(blocks, 100);
    // The rest of frame 3 and then frame 4 (the last) follow without a gap.
    ASSERT_EQ(decoder.get_data(buffer.data(), 2 * file.blocks_per_frame, &blocks), 0);
    // The file has 4 * blocks_per_frame + 777 blocks, so blocks_per_frame + 777 - 1234 - 100 are
    // left, or blocks_per_frame - 557. The request is larger and is cut at the end.
    EXPECT_EQ(blocks, file.total_blocks - target - 100);
    EXPECT_EQ(position(decoder), file.total_blocks);
}

TEST(LegacyDecoder, SeekKeepsExactlyTheRestOfTheTargetFrame) {
    // Frame 4 fails its check, which makes the end of frame 3 visible.
    SilentFileLayout s = layout(3900, 2, 16, true);
    s.frames = 6;
    s.damaged = {4};
    const SilentFile file = build_silent_file(s);
    OpenedLegacy opened = open_legacy(file.bytes);
    LegacyDecoder& decoder = *opened.decoder;
    const int32_t offset = 1234;
    ASSERT_EQ(decoder.seek(3 * file.blocks_per_frame + offset), 0);
    std::vector<uint8_t> buffer(size_t(file.blocks_per_frame) * file.block_align);
    int32_t blocks = 0;
    // This request takes exactly what is left of frame 3. Had the seek kept too few blocks, it
    // would reach into frame 4 and fail.
    ASSERT_EQ(decoder.get_data(buffer.data(), file.blocks_per_frame - offset, &blocks), 0);
    EXPECT_EQ(blocks, file.blocks_per_frame - offset);
    // A single further block needs frame 4. Had the seek kept too many blocks, this request would
    // succeed.
    EXPECT_EQ(decoder.get_data(buffer.data(), 1, &blocks), noxa_ape::kFailure);
    EXPECT_EQ(position(decoder), 4 * file.blocks_per_frame);
    // Frame 5 follows the failed one.
    ASSERT_EQ(decoder.get_data(buffer.data(), file.blocks_per_frame, &blocks), 0);
    // Frame 5 is the last of the six, so a request for a whole frame yields only its 777 blocks.
    EXPECT_EQ(blocks, s.last_frame_blocks);
}

// Targets outside the range are moved to its nearest block and are not errors. Past the end that
// is the last block, not the end itself, which is why one block can still be read afterwards.
TEST(LegacyDecoder, SeekIsClampedIntoTheRange) {
    const SilentFile file = build_silent_file(layout(3900, 2, 16, true));
    OpenedLegacy opened = open_legacy(file.bytes);
    LegacyDecoder& decoder = *opened.decoder;
    std::vector<uint8_t> buffer(size_t(16) * file.block_align);
    int32_t blocks = 0;
    ASSERT_EQ(decoder.seek(file.total_blocks + 50), 0);
    EXPECT_EQ(position(decoder), file.total_blocks - 1);
    ASSERT_EQ(decoder.get_data(buffer.data(), 16, &blocks), 0);
    EXPECT_EQ(blocks, 1);
    ASSERT_EQ(decoder.seek(-5), 0);
    EXPECT_EQ(position(decoder), 0);
    ASSERT_EQ(decoder.get_data(buffer.data(), 16, &blocks), 0);
    EXPECT_EQ(blocks, 16);
}

TEST(LegacyDecoder, DecoderKeys) {
    // A rate at which whole frames of 8 bytes and the short last frame have
    // different, nonzero bitrates.
    SilentFileLayout s = layout(3900, 2, 16, true);
    s.sample_rate = 4000000;
    s.last_frame_blocks = 36864;
    const SilentFile file = build_silent_file(s);
    OpenedLegacy opened = open_legacy(file.bytes);
    LegacyDecoder& decoder = *opened.decoder;
    const int64_t full_rate = decoder.get_info(noxa_ape::FrameBitrate, 1);
    const int64_t last_rate = decoder.get_info(noxa_ape::FrameBitrate, 2);
    ASSERT_GT(full_rate, 0);
    // If the two rates were equal, the check after the seek could not tell which frame the key
    // refers to.
    ASSERT_NE(full_rate, last_rate);
    // The bitrate of the frame decoded next, not of the one being delivered.
    ASSERT_EQ(decoder.seek(file.blocks_per_frame + 10), 0);
    // The seek into frame 1 has already decoded that frame, so the next one to decode is frame 2,
    // the last.
    EXPECT_EQ(decoder.get_info(noxa_ape::DecoderFrameBitrate), last_rate);
    // Not answered by this decoder: the file information knows no such key.
    EXPECT_EQ(decoder.get_info(noxa_ape::DecoderFrame), -1);
    // The time is cut to whole milliseconds: at this rate, (blocks_per_frame + 10) / 4000 with the
    // fraction dropped.
    EXPECT_EQ(decoder.get_info(noxa_ape::DecoderMs), int64_t((file.blocks_per_frame + 10) * 1000.0 / 4000000));
    EXPECT_EQ(decoder.get_info(noxa_ape::FileVersion), 3900);
    EXPECT_EQ(decoder.get_info(noxa_ape::DecoderAverageBitrate), decoder.get_info(noxa_ape::AverageBitrate));
}

TEST(LegacyDecoder, FailedFrameEndsGetDataAndDecodingGoesOnAfterIt) {
    SilentFileLayout s = layout(3900, 2, 16, true);
    s.frames = 4;
    s.damaged = {1};
    const SilentFile file = build_silent_file(s);
    OpenedLegacy opened = open_legacy(file.bytes);
    LegacyDecoder& decoder = *opened.decoder;
    std::vector<uint8_t> buffer(size_t(file.blocks_per_frame) * file.block_align);
    int32_t blocks = -1;
    // Frame 0 arrives; the request that reaches into frame 1 fails whole.
    ASSERT_EQ(decoder.get_data(buffer.data(), file.blocks_per_frame - 10, &blocks), 0);
    EXPECT_EQ(blocks, file.blocks_per_frame - 10);
    // Ten blocks of frame 0 are left, so the request needs 90 from the damaged frame 1. Even the
    // ten good ones are not reported, and the position does not move.
    EXPECT_EQ(decoder.get_data(buffer.data(), 100, &blocks), noxa_ape::kFailure);
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(position(decoder), file.blocks_per_frame - 10);
    // The next call goes on with frame 2, found again through the seek table.
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    ASSERT_EQ(decoder.get_data(buffer.data(), file.blocks_per_frame, &blocks), 0);
    EXPECT_EQ(blocks, file.blocks_per_frame);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));
}

// A failed seek keeps the old position but drops the decoded data, so position and next delivered
// block no longer belong together until another seek succeeds.
TEST(LegacyDecoder, SeekIntoAFailedFrameFails) {
    SilentFileLayout s = layout(3900, 2, 16, true);
    s.damaged = {1};
    const SilentFile file = build_silent_file(s);
    OpenedLegacy opened = open_legacy(file.bytes);
    LegacyDecoder& decoder = *opened.decoder;
    ASSERT_EQ(decoder.seek(100), 0);
    EXPECT_EQ(decoder.seek(file.blocks_per_frame + 100), noxa_ape::kFailure);
    EXPECT_EQ(position(decoder), 100);  // unchanged
    // Nothing is buffered: the next request starts with the frame after it.
    std::vector<uint8_t> buffer(size_t(file.blocks_per_frame) * file.block_align);
    int32_t blocks = 0;
    ASSERT_EQ(decoder.get_data(buffer.data(), file.blocks_per_frame, &blocks), 0);
    // Frame 2 is the last of the three, so the request for a whole frame is answered with its 777
    // blocks.
    EXPECT_EQ(blocks, s.last_frame_blocks);
    // Seeking works again after the failure, even back into the frame that was just delivered to
    // its end.
    ASSERT_EQ(decoder.seek(2 * file.blocks_per_frame + 5), 0);
    EXPECT_EQ(position(decoder), 2 * file.blocks_per_frame + 5);
}

}  // namespace
}  // namespace noxa_test
