/*
 * Builds small files in memory, opens them through Opened and compares get_info answers with
 * values worked out from the fields that were set. The FileInfo constructor does the parsing and
 * reports through error, so tests check for 0 before they ask anything. Frame answers rest on the
 * seek table, the stream offset and the file size, which is why many tests use entries that are
 * mere numbers with no real frame behind them. Later tests cover cut files, buffers passed by
 * address and inputs that must be refused.
 */
#include "container/file_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "container/wave_format.h"
#include "container_bytes.h"

namespace {

using namespace noxa_ape;
using container_test::build;
using container_test::Bytes;
using container_test::concat;
using container_test::CurrentFile;
using container_test::first_frame_offset;
using container_test::junk;
using container_test::LegacyFile;
using container_test::stored_header;

// A source and the file information over it, kept together because the
// information borrows the source.
struct Opened {
    explicit Opened(Bytes bytes, bool hide_size = false) : source(std::move(bytes)) {
        // Must come before the FileInfo is made, because the constructor parses the file and uses
        // the size there, for example to trim the terminating bytes.
        source.hide_size(hide_size);
        info = std::make_unique<FileInfo>(error, &source);
    }
    int64_t get(int32_t key, int64_t parameter1 = 0, int64_t parameter2 = 0) {
        return info->get_info(key, parameter1, parameter2);
    }
    // Declared before info, so it is destroyed after the object that points to it.
    MemorySource source;
    int32_t error = -7;
    std::unique_ptr<FileInfo> info;
};

// Three frames at known offsets behind 110 bytes of junk.
CurrentFile three_frames() {
    CurrentFile file;
    file.level = 3000;
    file.flags = 0x20;
    file.blocks_per_frame = 73728;
    file.last_frame_blocks = 9100;
    file.total_frames = 3;
    file.seek_table = {0, 0, 0};  // sized first: the table's length moves the frames
    // 52 + 24 + 12 = 88, counted from the magic and not from the junk a test puts in front; the
    // parser adds that offset itself.
    uint32_t first = first_frame_offset(file);
    file.seek_table = {first, first + 400, first + 1000};
    file.frame_data_bytes = 1300;
    file.terminating_bytes = 30;
    return file;
}

TEST(FileInfo, AnswersEveryHeaderKey) {
    CurrentFile file = three_frames();
    Bytes bytes = concat(junk(110), build(file));
    Opened o(bytes);
    ASSERT_EQ(o.error, 0);
    ASSERT_TRUE(o.info->analysed());
    // Two full frames and the short last one give 156556 blocks, which last 3550 ms at 44.1 kHz.
    const int32_t total_blocks = 2 * 73728 + 9100;
    const int32_t length_ms = static_cast<int32_t>(total_blocks * 1000.0 / 44100);
    struct Expected {
        int32_t key;
        int64_t value;
    };
    // Flag 0x20 means no WAV header is stored, yet WavHeaderBytes is 44, the size of the one
    // synthesized on request, and PcmFileBytes includes it. The file has 110 + 88 + 1300 + 30 =
    // 1528 bytes, so the average bitrate is 12224 / 3550, cut to 3. Keys without an answer give
    // -1.
    const Expected table[] = {
        {FileVersion, 3990},
        {CompressionLevel, 3000},
        {FormatFlags, 0x20},
        {SampleRate, 44100},
        {BitsPerSample, 16},
        {BytesPerSample, 2},
        {Channels, 2},
        {BlockAlign, 4},
        {BlocksPerFrame, 73728},
        {LastFrameBlocks, 9100},
        {TotalFrames, 3},
        {WavHeaderBytes, 44},
        {TerminatingBytes, 30},
        {PcmDataBytes, total_blocks * 4},
        {PcmFileBytes, 44 + total_blocks * 4 + 30},
        {CompressedBytes, static_cast<int64_t>(bytes.size())},
        {TotalBlocks, total_blocks},
        {LengthMs, length_ms},
        {AverageBitrate, static_cast<int64_t>(bytes.size() * 8.0 / length_ms)},
        {PcmBitrate, 1411},
        {Source, address_parameter(&o.source)},
        {CopyTerminatingData, -1},
        {999, -1},
        {1021, -1},
        {1030, -1},
        {2000, -1},
    };
    for (const Expected& e : table) EXPECT_EQ(o.get(e.key), e.value) << "key " << e.key;
}

TEST(FileInfo, FramePositionsAndLengthsFromTheSeekTable) {
    CurrentFile file = three_frames();
    Bytes bytes = concat(junk(110), build(file));
    Opened o(bytes);
    ASSERT_EQ(o.error, 0);
    const int64_t first = 110 + first_frame_offset(file);
    const int64_t wrapped_index = (int64_t{5} << 32) | 1;  // the index is the low 32 bits
    struct Expected {
        int32_t key;
        int64_t frame;
        int64_t value;
    };
    // A frame outside the file gets 0 from the offset and bitrate keys but -1 from FrameBytes and
    // FrameBlocks. The last frame begins at 1198 and ends 30 bytes before the file's end at 1528,
    // which gives 300.
    const Expected table[] = {
        {FrameByteOffset, 0, first},
        {FrameByteOffset, 2, first + 1000},
        {FrameByteOffset, wrapped_index, first + 400},
        {FrameByteOffset, 3, 0},
        {FrameByteOffset, -1, 0},
        {FrameByteOffset, INT32_MIN, 0},
        {FrameBitOffset, 0, 0},  // no bit table after 3800
        {FrameBytes, 0, 400},
        {FrameBytes, 1, 600},
        // The last frame runs to the terminating data.
        {FrameBytes, 2, static_cast<int64_t>(bytes.size()) - 30 - (first + 1000)},
        {FrameBytes, 2, 300},
        {FrameBytes, 3, -1},
        {FrameBytes, -1, -1},
        {FrameBlocks, 0, 73728},
        {FrameBlocks, 2, 9100},
        {FrameBlocks, 3, -1},
        {FrameBlocks, -5, -1},
        {FrameBlocks, wrapped_index, 73728},
        {FrameBitrate, 3, 0},
        {FrameBitrate, -1, 0},
    };
    for (const Expected& e : table) {
        EXPECT_EQ(o.get(e.key, e.frame), e.value) << "key " << e.key << " frame " << e.frame;
    }
}

TEST(FileInfo, StreamOffsetIsAddedToSeekEntries) {
    CurrentFile file;
    // Entry 32 plus the 110 bytes before the magic gives 142; no frame has to exist there for the
    // sum to be tested.
    file.seek_table = {32};
    Opened o(concat(junk(110), build(file)));
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.get(FrameByteOffset, 0), 142);
}

TEST(FileInfo, FrameBitrateOfAFullFrame) {
    CurrentFile file;
    file.total_frames = 2;
    // A full frame lasts about 1671.8 ms at 44.1 kHz, and 1600000 bits over that time give 957
    // kbit/s.
    file.seek_table = {1000, 201000};  // 200,000 bytes of 73,728 blocks
    Opened o(build(file));
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.get(FrameBitrate, 0), 957);
}

TEST(FileInfo, DamagedSeekTableGivesNegativeLengthsButNoFault) {
    CurrentFile file;
    file.total_frames = 3;
    // The entries run backwards: frame 0 gets 100 - 4294967040 = -4294966940 bytes and frame 1
    // gets 50 - 100 = -50. A negative length yields bitrate 0.
    file.seek_table = {0xFFFFFF00u, 100, 50};
    Opened o(build(file));
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.get(FrameByteOffset, 0), 0xFFFFFF00ll);  // added as uint32, never negative
    EXPECT_EQ(o.get(FrameBytes, 0), 100 - 0xFFFFFF00ll);
    EXPECT_EQ(o.get(FrameBytes, 1), -50);
    EXPECT_EQ(o.get(FrameBitrate, 1), 0);
}

// A seek table shorter than the frame count leaves the frames behind it
// without position or length; they answer as frames outside the file.
TEST(FileInfo, FramesBeyondTheSeekTableHaveNoPosition) {
    CurrentFile file;
    file.total_frames = 4;
    // Two entries for four frames: only frame 0 has both a start and an end. FrameBlocks needs no
    // table and still answers 1000 for the last frame.
    file.seek_table = {500, 900};
    Opened o(build(file));
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.get(FrameByteOffset, 1), 900);
    EXPECT_EQ(o.get(FrameByteOffset, 2), 0);
    EXPECT_EQ(o.get(FrameBytes, 0), 400);
    EXPECT_EQ(o.get(FrameBytes, 1), -1);  // its end is not in the table
    EXPECT_EQ(o.get(FrameBytes, 2), -1);
    EXPECT_EQ(o.get(FrameBytes, 3), -1);  // the last frame has no start either
    EXPECT_EQ(o.get(FrameBitrate, 1), 0);
    EXPECT_EQ(o.get(FrameBlocks, 3), 1000);

    LegacyFile legacy;
    legacy.version = 3800;
    // This flag stores the entry count, here 1 for three frames, so both tables end after frame 0.
    legacy.flags = 0x10;
    legacy.total_frames = 3;
    legacy.seek_table = {40};
    legacy.bit_table = {9};
    Opened old(build(legacy));
    ASSERT_EQ(old.error, 0);
    EXPECT_EQ(old.get(FrameBitOffset, 0), 9);
    EXPECT_EQ(old.get(FrameBitOffset, 1), 0);
    EXPECT_EQ(old.get(FrameByteOffset, 1), 0);

    CurrentFile empty_table;
    empty_table.total_frames = 2;
    empty_table.seek_table = {};
    Opened none(build(empty_table));
    ASSERT_EQ(none.error, 0);
    EXPECT_EQ(none.get(FrameByteOffset, 0), 0);
    EXPECT_EQ(none.get(FrameBytes, 1), -1);
}

TEST(FileInfo, BitOffsetsOfOldFiles) {
    LegacyFile file;
    // Flag 0x10 is off, so no entry count is stored and both tables hold one entry for each of the
    // two frames.
    file.version = 3800;
    file.total_frames = 2;
    file.seek_table = {60, 70};
    file.bit_table = {0, 255};
    Opened o(build(file));
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.get(FrameBitOffset, 1), 255);
    EXPECT_EQ(o.get(FrameBitOffset, 2), 0);
    EXPECT_EQ(o.get(FrameBitOffset, -1), 0);
}

struct TrimCase {
    std::string name;
    uint32_t terminating_bytes;
    size_t cut;  // bytes removed from the end of the file
    bool hide_size;
    int64_t expected;
};

TEST(FileInfo, TrimsTerminatingBytesOfFilesCutShort) {
    // An intact file with terminating data has 52 + 24 + 4 + 3000 + 2000 = 5080 bytes. Cut by
    // 1000, it is 1000 short of what its lengths add up to, and the terminating bytes drop from
    // 2000 to 1000. A deeper cut goes below zero: 2000 - 2100 = -100. An unknown size or a count
    // of 0 leaves the value alone.
    const TrimCase cases[] = {
        {"intact", 2000, 0, false, 2000},
        {"cut inside the terminating data", 2000, 1000, false, 1000},
        {"cut into the frame data", 2000, 2100, false, -100},
        {"size unknown", 2000, 1000, true, 2000},
        {"no terminating data", 0, 50, false, 0},
    };
    for (const TrimCase& c : cases) {
        CurrentFile file;
        file.frame_data_bytes = 3000;
        file.terminating_bytes = c.terminating_bytes;
        Bytes bytes = build(file);
        bytes.resize(bytes.size() - c.cut);
        Opened o(bytes, c.hide_size);
        ASSERT_EQ(o.error, 0) << c.name;
        EXPECT_EQ(o.get(TerminatingBytes), c.expected) << c.name;
        EXPECT_EQ(static_cast<int32_t>(o.info->record().descriptor->terminating_bytes), c.expected) << c.name;
        // The parsed totals stay as the header gave them.
        EXPECT_EQ(o.get(PcmFileBytes), 1000 * 4 + static_cast<int64_t>(c.terminating_bytes)) << c.name;
    }
    // The old layout carries no lengths to check the file against.
    LegacyFile legacy;
    // build writes no terminating data in this layout, so the file falls 5000 bytes short of its
    // header's claim and the count still stays.
    legacy.terminating_bytes = 5000;
    Opened old(build(legacy));
    ASSERT_EQ(old.error, 0);
    EXPECT_EQ(old.get(TerminatingBytes), 5000);
}

TEST(FileInfo, CopiesASynthesizedWavHeader) {
    CurrentFile file;
    file.flags = 0x20;
    file.terminating_bytes = 6;
    Opened o(build(file));
    ASSERT_EQ(o.error, 0);
    uint8_t buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    // One byte too few: the copy is refused as a whole and the buffer is not touched.
    EXPECT_EQ(o.get(CopyWavHeader, address_parameter(buffer), 43), -1);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(o.get(CopyWavHeader, address_parameter(buffer), 44), 0);
    WaveFormat format;
    fill_wave_format(&format, 44100, 16, 2);
    WavHeader expected;
    build_wav_header(&expected, 4000, format, 6);
    EXPECT_EQ(std::memcmp(buffer, expected.bytes, 44), 0);
    EXPECT_EQ(std::memcmp(buffer + 36, "data", 4), 0);
    EXPECT_EQ(buffer[44], 0xEE);
    EXPECT_EQ(o.get(CopyWavHeader, 0, 44), -1);
}

TEST(FileInfo, CopiesAStoredWavHeaderOnlyWhenItFits) {
    CurrentFile file;
    file.wav_header = stored_header(46, 5);
    Opened o(build(file));
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.get(WavHeaderBytes), 46);
    uint8_t buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    // 44 bytes would hold a synthesized header but not the stored 46, and no partial copy is made.
    EXPECT_EQ(o.get(CopyWavHeader, address_parameter(buffer), 44), -1);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(o.get(CopyWavHeader, address_parameter(buffer), 46), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 46), file.wav_header);
    EXPECT_EQ(buffer[46], 0xEE);
}

TEST(FileInfo, FillsThePcmFormat) {
    CurrentFile file;
    file.channels = 1;
    file.bits_per_sample = 24;
    file.sample_rate = 96000;
    Opened o(build(file));
    ASSERT_EQ(o.error, 0);
    WaveFormat format;
    EXPECT_EQ(o.get(PcmFormat, address_parameter(&format)), 0);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.bits_per_sample, 24);
    EXPECT_EQ(format.sample_rate, 96000);
    // One channel of 24 bits takes 3 bytes per block.
    EXPECT_EQ(format.block_align, 3);
    EXPECT_EQ(o.get(PcmFormat, 0), -1);
}

TEST(FileInfo, SampleRateZeroHasNoLengthAndNoBitrate) {
    CurrentFile file;
    file.sample_rate = 0;
    file.total_frames = 2;
    // Frame 0 has a length of 4900 bytes, so its bitrate of 0 comes from the sample rate and not
    // from a missing position.
    file.seek_table = {100, 5000};
    Opened o(build(file));
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.get(LengthMs), 0);
    EXPECT_EQ(o.get(AverageBitrate), 0);
    EXPECT_EQ(o.get(PcmBitrate), 0);
    EXPECT_EQ(o.get(FrameBitrate, 0), 0);
}

TEST(FileInfo, FailedParseReports1002AndAnswersNothing) {
    LegacyFile no_frames;
    no_frames.total_frames = 0;
    CurrentFile huge_table;
    huge_table.seek_table_bytes = 0x40000000;
    // An empty file, bytes without the magic, a header with no frames, and a descriptor that
    // claims a seek table of 1 GiB where 4 bytes are written.
    const Bytes cases[] = {Bytes{}, junk(200), build(no_frames), build(huge_table)};
    for (const Bytes& bytes : cases) {
        Opened o(bytes);
        EXPECT_EQ(o.error, 1002);
        EXPECT_FALSE(o.info->analysed());
        EXPECT_FALSE(o.info->record().seek_table);
        EXPECT_FALSE(o.info->record().descriptor);
        EXPECT_EQ(o.get(FileVersion), -1);
        // After a failed parse even this key answers -1; in a parsed file a frame out of range
        // would give 0.
        EXPECT_EQ(o.get(FrameByteOffset, 0), -1);
    }
    // Starts at the success value, so the constructor must have set 1002 itself: a null source is
    // reported as a failed parse.
    int32_t error = 0;
    FileInfo absent(error, nullptr);
    EXPECT_EQ(error, 1002);
}

}  // namespace
