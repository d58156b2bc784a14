// The block range of a decoder and the keys both decoders answer from it.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "container/info_key.h"
#include "container/wave_format.h"
#include "decode/block_range.h"

namespace noxa_ape {
namespace {

// File keys of a 10-frame file of 1,000 blocks per frame (the last 500),
// 16-bit stereo at 1,000 Hz, frame k being 100,000 + 1,000 k bytes long.
class FakeFileInfo final : public InfoSource {
public:
    // Public so that a test can set it to 0 and reach the paths that would divide by the rate.
    int32_t sample_rate = 1000;
    // Answers just the file keys listed here and gives -1 for the rest. The numbers agree with
    // each other: nine frames of 1,000 blocks and one of 500 make 9,500.
    int64_t get_info(int32_t key, int64_t parameter1, int64_t) override {
        switch (key) {
            case SampleRate: return sample_rate;
            case BlocksPerFrame: return 1000;
            case TotalFrames: return 10;
            case TotalBlocks: return 9500;
            case AverageBitrate: return 777;
            case FrameBytes: {
                const int32_t frame = frame_parameter(parameter1);
                // A frame outside 0 to 9 gives -1, so a range calculation that asked for one frame
                // too many would get a wrong sum and fail its test.
                return frame >= 0 && frame < 10 ? 100000 + 1000 * frame : -1;
            }
            case FrameBlocks: {
                const int32_t frame = frame_parameter(parameter1);
                return frame < 0 || frame >= 10 ? -1 : frame == 9 ? 500 : 1000;
            }
            // This key returns its result through memory: parameter1 carries the address of the
            // caller's WaveFormat, and the return value is just the status.
            case PcmFormat: fill_wave_format(parameter_address<WaveFormat>(parameter1), sample_rate, 16, 2); return 0;
            default: return -1;
        }
    }
};

// A negative start becomes 0, a finish of -1 the end of the file, and larger values are cut to
// 9500. The two ends are clamped separately and not put in order, so 20000 and 300 give a start of
// 9500 behind a finish of 300. range_set is judged after clamping: -7 to 20000 covers the whole
// file and does not count as a range.
TEST(BlockRange, ClampsTheRequestIntoTheFile) {
    struct Case {
        int32_t start, finish, want_start, want_finish;
        bool range_set;
    } cases[] = {
        {-1, -1, 0, 9500, false},    {0, 9500, 0, 9500, false},     {1000, -1, 1000, 9500, true},
        {-7, 20000, 0, 9500, false}, {20000, 300, 9500, 300, true}, {10, 20, 10, 20, true},
    };
    for (const Case& c : cases) {
        const BlockRange range = BlockRange::from_request(9500, c.start, c.finish);
        EXPECT_EQ(range.start_block, c.want_start) << c.start << " " << c.finish;
        EXPECT_EQ(range.finish_block, c.want_finish) << c.start << " " << c.finish;
        EXPECT_EQ(range.range_set, c.range_set) << c.start << " " << c.finish;
    }
}

// Offsets count from the start of the range, and the result is held between the start and the last
// block, 2999, because the finish itself is excluded. Adding 1000 to the largest int32_t would
// overflow, so the sum has to be wider or the offset limited first. An empty range gives 0, not
// the -1 that "finish minus one" would be.
TEST(BlockRange, SeekTargetStaysInsideTheRange) {
    const BlockRange range = BlockRange::from_request(9500, 1000, 3000);
    EXPECT_EQ(range.seek_target(0), 1000);
    EXPECT_EQ(range.seek_target(1999), 2999);
    EXPECT_EQ(range.seek_target(2000), 2999);
    EXPECT_EQ(range.seek_target(-5), 1000);
    EXPECT_EQ(range.seek_target(std::numeric_limits<int32_t>::max()), 2999);
    EXPECT_EQ(range.seek_target(std::numeric_limits<int32_t>::min()), 1000);
    const BlockRange empty = BlockRange::from_request(0, -1, -1);
    EXPECT_EQ(empty.seek_target(5), 0);
}

// The arguments after the range are the decoder's current block and the bytes per block. At 1,000
// Hz a block lasts one millisecond, so blocks and milliseconds are the same numbers here. The
// return value says whether the key was handled at all; the result itself goes to answer.
TEST(BlockRange, PositionAndLengthKeys) {
    FakeFileInfo info;
    const BlockRange range = BlockRange::from_request(9500, 1000, 3500);
    int64_t answer = -99;
    ASSERT_TRUE(answer_range_key(range, 1500, 4, info, DecoderBlock, 0, 0, &answer));
    EXPECT_EQ(answer, 500);
    ASSERT_TRUE(answer_range_key(range, 1500, 4, info, DecoderMs, 0, 0, &answer));
    EXPECT_EQ(answer, 1500);  // absolute block, not relative
    ASSERT_TRUE(answer_range_key(range, 1500, 4, info, DecoderTotalBlocks, 0, 0, &answer));
    EXPECT_EQ(answer, 2500);
    ASSERT_TRUE(answer_range_key(range, 1500, 4, info, DecoderLengthMs, 0, 0, &answer));
    EXPECT_EQ(answer, 2500);
    info.sample_rate = 0;
    ASSERT_TRUE(answer_range_key(range, 1500, 4, info, DecoderMs, 0, 0, &answer));
    EXPECT_EQ(answer, 0);
    ASSERT_TRUE(answer_range_key(range, 1500, 4, info, DecoderAverageBitrate, 0, 0, &answer));
    EXPECT_EQ(answer, 0);  // no length in milliseconds: no bitrate
    // The frame-dependent keys are the decoders' own.
    EXPECT_FALSE(answer_range_key(range, 1500, 4, info, DecoderFrameBitrate, 0, 0, &answer));
    EXPECT_FALSE(answer_range_key(range, 1500, 4, info, DecoderFrame, 0, 0, &answer));
}

TEST(BlockRange, AverageBitrateOfTheRange) {
    FakeFileInfo info;
    int64_t answer = 0;
    const BlockRange whole = BlockRange::from_request(9500, -1, -1);
    ASSERT_TRUE(answer_range_key(whole, 0, 4, info, DecoderAverageBitrate, 0, 0, &answer));
    // Without a range the file's own average is passed on, not computed again from the frames.
    EXPECT_EQ(answer, 777);
    // Blocks 1,500 to 3,499: the second half of frame 1, frame 2 whole and
    // the first half of frame 3: 50,500 + 102,000 + 51,500 bytes in 2,000 ms.
    const BlockRange range = BlockRange::from_request(9500, 1500, 3500);
    // Partial frames count by their share of blocks. Bits per millisecond are kilobits per second:
    // 204000 * 8 / 2000 = 816.
    ASSERT_TRUE(answer_range_key(range, 1500, 4, info, DecoderAverageBitrate, 0, 0, &answer));
    EXPECT_EQ(answer, 204000 * 8 / 2000);
    // A range on frame boundaries counts its frames whole.
    EXPECT_EQ(range_average_bitrate(BlockRange::from_request(9500, 0, 9000), info),
              (100000 + 101000 + 102000 + 103000 + 104000 + 105000 + 106000 + 107000 + 108000) * 8 / 9000);
    // Exactly frame 1, and a piece inside frame 4; the short last frame
    // counts by its own 500 blocks.
    EXPECT_EQ(range_average_bitrate(BlockRange::from_request(9500, 1000, 2000), info), 101000 * 8 / 1000);
    // Start and finish lie in the same frame, whose share must be counted once: 250 of 1,000
    // blocks are a quarter, 26,000 bytes, and give 832.
    EXPECT_EQ(range_average_bitrate(BlockRange::from_request(9500, 4100, 4350), info), (104000 / 4) * 8 / 250);
    // 250 of 500 blocks are half the frame, 54,500 bytes, and give 1744. Dividing by the usual
    // 1,000 blocks would halve that.
    EXPECT_EQ(range_average_bitrate(BlockRange::from_request(9500, 9000, 9250), info), (109000 / 2) * 8 / 250);
}

// A decoder that plays the whole file must hand out the stored header and terminating data, so
// these keys are declined and answer keeps its -99. Once a range is set they are answered here: a
// 44-byte header and no terminating bytes. Copying the latter succeeds even with a null address,
// as there is nothing to write.
TEST(BlockRange, RangeKeysOnlyWithARange) {
    FakeFileInfo info;
    const BlockRange whole = BlockRange::from_request(9500, -1, -1);
    const BlockRange range = BlockRange::from_request(9500, 1000, -1);
    for (int32_t key : {WavHeaderBytes, TerminatingBytes, CopyWavHeader, CopyTerminatingData}) {
        int64_t answer = -99;
        EXPECT_FALSE(answer_range_key(whole, 0, 4, info, key, 0, 0, &answer)) << key;
        EXPECT_EQ(answer, -99);
    }
    int64_t answer = -99;
    ASSERT_TRUE(answer_range_key(range, 0, 4, info, WavHeaderBytes, 0, 0, &answer));
    EXPECT_EQ(answer, 44);
    ASSERT_TRUE(answer_range_key(range, 0, 4, info, TerminatingBytes, 0, 0, &answer));
    EXPECT_EQ(answer, 0);
    ASSERT_TRUE(answer_range_key(range, 0, 4, info, CopyTerminatingData, 0, 0, &answer));
    EXPECT_EQ(answer, 0);
}

TEST(BlockRange, SynthesizedHeaderCoversTheRange) {
    FakeFileInfo info;
    const BlockRange range = BlockRange::from_request(9500, 1000, -1);
    // Four bytes longer than the header and filled with 0xAA, so that a write past byte 43 or a
    // partial write shows.
    uint8_t header[48];
    std::memset(header, 0xAA, sizeof header);
    int64_t answer = 0;
    // True with an answer of -1: the key was handled but the copy refused. One byte too little
    // room must leave the buffer untouched instead of cutting the header short.
    ASSERT_TRUE(answer_range_key(range, 0, 4, info, CopyWavHeader, address_parameter(header), 43, &answer));
    EXPECT_EQ(answer, -1);
    for (uint8_t byte : header) ASSERT_EQ(byte, 0xAA);
    ASSERT_TRUE(answer_range_key(range, 0, 4, info, CopyWavHeader, 0, 44, &answer));
    EXPECT_EQ(answer, -1);  // no address to write to
    ASSERT_TRUE(answer_range_key(range, 0, 4, info, CopyWavHeader, address_parameter(header), 44, &answer));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(header + 36, "data", 4), 0);
    const uint32_t data_bytes = header[40] | header[41] << 8 | header[42] << 16 | uint32_t(header[43]) << 24;
    // The data length is that of the range, 8,500 blocks of 4 bytes = 34,000, not that of the
    // file.
    EXPECT_EQ(data_bytes, (9500u - 1000u) * 4u);
    EXPECT_EQ(header[44], 0xAA);
}

}  // namespace
}  // namespace noxa_ape
