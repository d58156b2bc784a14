// The fixture's header layouts, read back by the real file information.
#include <gtest/gtest.h>

#include <memory>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "fixture/header_writer.h"
#include "fixture/pcm.h"
#include "fixture/stream_prefix.h"

namespace {

using namespace noxa_fixture;
using noxa_ape::FileInfo;
using noxa_ape::MemorySource;

// Writes container headers with write_header, puts an ID3v2 tag or junk in front and filler
// behind, and checks that FileInfo reads the same values back. Offsets take two passes: the tables
// first get their entry counts, header_size measures the result, and the real seek entries are
// then built on that size. The bytes after the header are filler, as nothing here decodes a frame.
// The prefix test repeats the two passes with one frame and different leading bytes.
struct HeaderCase {
    int32_t version;
    int32_t level;
    uint16_t flags;
    int32_t channels;
    int32_t bits;
    // Written into the header and expected back. The 3990 and 3980 rows choose it freely (4096 and
    // 50); the older rows must give the length that version and level fix, such as 9216 for 3801
    // at level 3000.
    int32_t expected_blocks_per_frame;
};

class HeaderLayout : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderLayout, FileInformationReadsBackEveryField) {
    const HeaderCase c = GetParam();
    ContainerHeader h;
    h.version = c.version;
    h.level = c.level;
    h.format_flags = c.flags;
    h.channels = c.channels;
    h.bits_per_sample = c.bits;
    h.sample_rate = 22050;
    h.blocks_per_frame = c.expected_blocks_per_frame;
    h.last_frame_blocks = 77;
    h.total_frames = 3;
    h.terminating_bytes = 5;
    if (!(c.flags & 0x20)) h.wav_header = wav_header(c.channels, c.bits, 22050, 1000, 5);
    // Placeholders: the tables need their final number of entries before header_size runs, because
    // entries added later would move the frame data behind the offsets computed from it.
    h.seek_table = {0, 0, 0};
    if (has_bit_table(c.version)) h.bit_table = {0, 9, 31};
    const uint32_t first = header_size(h);
    h.seek_table = {first, first + 100, first + 204};
    h.frame_data_bytes = 300;

    std::vector<uint8_t> bytes = make_id3v2_tag(40, false, 3);
    const uint32_t prefix = uint32_t(bytes.size());
    const std::vector<uint8_t> head = write_header(h);
    ASSERT_EQ(head.size(), first);
    bytes.insert(bytes.end(), head.begin(), head.end());
    // 300 bytes of frame data plus the 5 terminating bytes that the header declares.
    bytes.resize(bytes.size() + 305, 0x11);

    MemorySource source(bytes);
    // A value that differs from 0, so the check below passes only if the constructor reports
    // success itself.
    int32_t error = -7;
    FileInfo info(error, &source);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(info.get_info(noxa_ape::FileVersion), c.version);
    EXPECT_EQ(info.get_info(noxa_ape::CompressionLevel), c.level);
    EXPECT_EQ(info.get_info(noxa_ape::FormatFlags), c.flags);
    EXPECT_EQ(info.get_info(noxa_ape::Channels), c.channels);
    EXPECT_EQ(info.get_info(noxa_ape::BitsPerSample), c.bits);
    EXPECT_EQ(info.get_info(noxa_ape::SampleRate), 22050);
    EXPECT_EQ(info.get_info(noxa_ape::BlocksPerFrame), c.expected_blocks_per_frame);
    EXPECT_EQ(info.get_info(noxa_ape::LastFrameBlocks), 77);
    EXPECT_EQ(info.get_info(noxa_ape::TotalFrames), 3);
    EXPECT_EQ(info.get_info(noxa_ape::TerminatingBytes), 5);
    // Expected in the rows with flag 0x20 too, where no WAV header is stored in the file.
    EXPECT_EQ(info.get_info(noxa_ape::WavHeaderBytes), 44);
    for (int32_t f = 0; f < 3; ++f) {
        // Seek entries count from the start of the header, reported offsets from the start of the
        // file: frame 1 lies at prefix + first + 100.
        EXPECT_EQ(info.get_info(noxa_ape::FrameByteOffset, f), prefix + h.seek_table[size_t(f)]) << f;
        EXPECT_EQ(info.get_info(noxa_ape::FrameBitOffset, f), has_bit_table(c.version) ? h.bit_table[size_t(f)] : 0);
    }
    if (!(c.flags & 0x20)) {
        uint8_t stored[44] = {};
        ASSERT_EQ(info.get_info(noxa_ape::CopyWavHeader, noxa_ape::address_parameter(stored), 44), 0);
        EXPECT_TRUE(std::equal(stored, stored + 44, h.wav_header.begin()));
    }
}

// The rows sit on both sides of the edges 3980/3979, 3950/3949, 3900/3899 and 3800/3799.
INSTANTIATE_TEST_SUITE_P(
    BothLayouts, HeaderLayout,
    ::testing::Values(HeaderCase{3990, 2000, 0, 2, 16, 4096}, HeaderCase{3980, 5000, 0x20, 1, 24, 50},
                      HeaderCase{3979, 3000, 0, 2, 16, 294912}, HeaderCase{3950, 1000, 0x01, 1, 8, 294912},
                      HeaderCase{3949, 4000, 0x08 | 0x04, 2, 24, 73728},
                      HeaderCase{3900, 2000, 0x02 | 0x10, 2, 16, 73728},
                      HeaderCase{3899, 4000, 0x02 | 0x04 | 0x10 | 0x20, 1, 16, 73728},
                      HeaderCase{3801, 3000, 0x02, 2, 16, 9216}, HeaderCase{3800, 4000, 0x02 | 0x10, 2, 16, 73728},
                      HeaderCase{3799, 4000, 0x01 | 0x20, 2, 8, 9216}, HeaderCase{3100, 1000, 0, 1, 16, 9216}));

// 0 means that the version leaves the length to the file. The level matters at 3899, with 73728 at
// level 4000 but 9216 at 3000, while 3799 has 9216 even at 4000.
TEST(HeaderLayout, FixedFrameLengthsFollowVersionAndLevel) {
    EXPECT_EQ(fixed_blocks_per_frame(3990, 2000), 0);
    EXPECT_EQ(fixed_blocks_per_frame(3979, 1000), 294912);
    EXPECT_EQ(fixed_blocks_per_frame(3949, 1000), 73728);
    EXPECT_EQ(fixed_blocks_per_frame(3899, 4000), 73728);
    EXPECT_EQ(fixed_blocks_per_frame(3899, 3000), 9216);
    EXPECT_EQ(fixed_blocks_per_frame(3799, 4000), 9216);
}

TEST(StreamPrefix, TagsAndJunkAreSteppedOver) {
    struct PrefixCase {
        std::vector<uint8_t> prefix;
    };
    const std::vector<PrefixCase> cases = {{make_id3v2_tag(0, false, 0)},
                                           {make_id3v2_tag(100, false, 17)},
                                           {make_id3v2_tag(30, true, 0)},
                                           {make_id3v2_tag(30, true, 9)},
                                           {make_junk(1)},
                                           {make_junk(4000)},
                                           {make_id3v2_tag(20, false, 2)}};
    for (const PrefixCase& c : cases) {
        ContainerHeader h;
        h.total_frames = 1;
        h.blocks_per_frame = 10;
        h.last_frame_blocks = 10;
        h.format_flags = 0x20;
        // One entry reserves the space; its value can be set only once the header's size is known.
        h.seek_table = {0};
        h.seek_table[0] = header_size(h);
        std::vector<uint8_t> bytes = c.prefix;
        const std::vector<uint8_t> head = write_header(h);
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.resize(bytes.size() + 16, 0);
        MemorySource source(bytes);
        int32_t error = -7;
        FileInfo info(error, &source);
        ASSERT_EQ(error, 0) << c.prefix.size();
        EXPECT_EQ(info.get_info(noxa_ape::FrameByteOffset, 0), int64_t(c.prefix.size() + h.seek_table[0]));
    }
}

}  // namespace
