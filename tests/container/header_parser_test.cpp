/*
 * Builds small files in memory, runs parse_header over them and compares the record it fills field
 * by field. CurrentFile and LegacyFile describe the two layouts, which part at version 3980, and
 * build turns either into bytes. A test changes the fields it cares about and hands the bytes to
 * parse, which wraps them in a MemorySource. Status 0 means the record can be read, -1 that the
 * stream was refused and 5000 that an argument was null. Later tests give false lengths, hide the
 * source's size or make reads fail, to pin what happens when a table does not fit or does not
 * fully arrive.
 */
#include "container/header_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "container/memory_source.h"
#include "container_bytes.h"

namespace {

using container_test::build;
using container_test::Bytes;
using container_test::concat;
using container_test::CurrentFile;
using container_test::junk;
using container_test::LegacyFile;
using container_test::stored_header;
using noxa_ape::FileInfoRecord;
using noxa_ape::MemorySource;
using noxa_ape::parse_header;

// Returns the status of parse_header and leaves the result in record. The source dies when this
// returns, so the tables the tests read afterwards must belong to the record and not point into
// the source. With hide_size the source does not tell its length, and the parser has to find the
// end by reading.
int32_t parse(const Bytes& bytes, FileInfoRecord& record, bool hide_size = false) {
    MemorySource source(bytes);
    source.hide_size(hide_size);
    return parse_header(&source, &record);
}

TEST(ParseHeader, ReadsTheDescriptorLayoutFromVersion3980) {
    CurrentFile file;
    file.version = 3980;
    file.level = 4000;
    file.flags = 0x02;
    file.blocks_per_frame = 9216;
    file.last_frame_blocks = 77;
    file.total_frames = 3;
    file.bits_per_sample = 24;
    file.channels = 1;
    file.sample_rate = 48000;
    file.seek_table = {400, 500, 600};
    file.wav_header = stored_header(46);
    file.terminating_bytes = 12;
    // Nine bytes of junk in front show that the parser searches for the stream and counts the
    // later parts from where it found it.
    Bytes bytes = concat(junk(9), build(file));
    FileInfoRecord r;
    ASSERT_EQ(parse(bytes, r), 0);
    EXPECT_EQ(r.version, 3980);
    EXPECT_EQ(r.compression_level, 4000);
    EXPECT_EQ(r.format_flags, 0x02);
    EXPECT_EQ(r.blocks_per_frame, 9216);
    EXPECT_EQ(r.last_frame_blocks, 77);
    EXPECT_EQ(r.total_frames, 3);
    EXPECT_EQ(r.bits_per_sample, 24);
    EXPECT_EQ(r.bytes_per_sample, 3);
    EXPECT_EQ(r.channels, 1);
    // Block align is bytes per sample times channels: 24 bits are 3 bytes, times one channel.
    EXPECT_EQ(r.block_align, 3);
    EXPECT_EQ(r.sample_rate, 48000);
    EXPECT_EQ(r.stream_offset, 9);
    EXPECT_EQ(r.wav_header_bytes, 46);
    EXPECT_EQ(r.terminating_bytes, 12);
    // All frames but the last are full, so three frames give 2 * 9216 + 77 = 18509 blocks.
    EXPECT_EQ(r.total_blocks, 2 * 9216 + 77);
    // The size of the whole source, with the nine junk bytes included.
    EXPECT_EQ(r.compressed_bytes, static_cast<int32_t>(bytes.size()));
    // Asserted rather than expected, because the indexing below would leave the table if fewer
    // entries came back.
    ASSERT_EQ(r.seek_entries, 3);
    EXPECT_EQ(r.seek_table[0], 400u);
    EXPECT_EQ(r.seek_table[2], 600u);
    ASSERT_TRUE(r.wav_header_data);
    EXPECT_EQ(Bytes(r.wav_header_data.get(), r.wav_header_data.get() + 46), stored_header(46));
    ASSERT_TRUE(r.descriptor);
    EXPECT_EQ(r.descriptor->header_bytes, 24u);
    EXPECT_EQ(r.descriptor->terminating_bytes, 12u);
    EXPECT_FALSE(r.bit_table);
}

// The last version on the old side of the boundary. The missing descriptor in the record is how a
// caller can tell which layout was read.
TEST(ParseHeader, ReadsVersion3979WithTheOldLayout) {
    LegacyFile file;
    file.version = 3979;
    file.seek_table = {88};
    FileInfoRecord r;
    ASSERT_EQ(parse(build(file), r), 0);
    EXPECT_FALSE(r.descriptor);
    EXPECT_EQ(r.blocks_per_frame, 294912);
    EXPECT_EQ(r.seek_table[0], 88u);

    // Descriptor-layout bytes labelled 3979 are taken as an old header.
    CurrentFile current;
    current.version = 3979;
    FileInfoRecord misread;
    // The status is left unchecked: the bytes make no sense as an old header, and what counts is
    // that the version alone chose the layout.
    parse(build(current), misread);
    EXPECT_FALSE(misread.descriptor);
}

// Pins both sides of each version step. From 3950 on a frame has 294912 blocks, which is 4 *
// 73728; from 3900 to 3949 it has 73728. From 3800 to 3899 the level decides, 4000 giving 73728
// and the lower levels tried here 9216. At 3799 even level 4000 gives 9216.
TEST(ParseHeader, OldLayoutBlocksPerFrameFollowVersionAndLevel) {
    struct Case {
        uint16_t version;
        uint16_t level;
        int32_t blocks_per_frame;
    };
    const Case cases[] = {{3979, 2000, 294912}, {3950, 2000, 294912}, {3949, 2000, 73728}, {3900, 1000, 73728},
                          {3899, 4000, 73728},  {3899, 3000, 9216},   {3800, 4000, 73728}, {3800, 2000, 9216},
                          {3799, 4000, 9216},   {3000, 1000, 9216}};
    for (const Case& c : cases) {
        LegacyFile file;
        file.version = c.version;
        file.level = c.level;
        // One table byte up to version 3800 and an empty table above. The parentheses matter: with
        // braces this would be a list of two bytes instead of a count and a fill value.
        file.bit_table = Bytes(c.version <= 3800 ? 1 : 0, 0);
        FileInfoRecord r;
        ASSERT_EQ(parse(build(file), r), 0) << c.version;
        EXPECT_EQ(r.blocks_per_frame, c.blocks_per_frame) << c.version << " level " << c.level;
        // The helper is also called directly, so that it and the parsed record cannot drift apart.
        EXPECT_EQ(noxa_ape::legacy_blocks_per_frame(c.version, c.level), c.blocks_per_frame);
    }
}

// Flags 0x04 and 0x10 each add a word to the old header. A parser that misjudged one of them would
// read the parts behind it four bytes off, which is why each case also compares the seek table and
// the stored WAV header in full.
TEST(ParseHeader, OldLayoutFlagsChooseSampleSizeAndOptionalWords) {
    struct Case {
        std::string name;
        uint16_t flags;
        int32_t bits_per_sample;
    };
    // 0x09 sets both size flags, 0x01 and 0x08, and must give 8 bits, so the 8-bit flag has to be
    // tested first. 0x14 sets both optional words at once.
    const Case cases[] = {{"none", 0x00, 16},          {"8-bit", 0x01, 8},      {"24-bit", 0x08, 24},
                          {"8-bit wins", 0x09, 8},     {"peak word", 0x04, 16}, {"entry count", 0x10, 16},
                          {"peak and count", 0x14, 16}};
    for (const Case& c : cases) {
        LegacyFile file;
        file.flags = c.flags;
        file.total_frames = 5;
        file.seek_table = {10, 20, 30};  // fewer entries than frames need the count word
        // Without the count word the number of entries is taken from the frames, so five frames
        // need five entries here.
        if (!(c.flags & 0x10)) file.seek_table = {10, 20, 30, 40, 50};
        file.wav_header = stored_header(44, 9);
        FileInfoRecord r;
        ASSERT_EQ(parse(build(file), r), 0) << c.name;
        EXPECT_EQ(r.bits_per_sample, c.bits_per_sample) << c.name;
        // Asserted before the loop, which indexes as many entries as the file was given.
        ASSERT_EQ(r.seek_entries, static_cast<int32_t>(file.seek_table.size())) << c.name;
        for (size_t i = 0; i < file.seek_table.size(); ++i) EXPECT_EQ(r.seek_table[i], file.seek_table[i]) << c.name;
        EXPECT_EQ(Bytes(r.wav_header_data.get(), r.wav_header_data.get() + 44), file.wav_header) << c.name;
    }
}

// Version 3800 is the last with a bit table, holding one byte per seek entry; 3801 is the first
// without. The pointer stays empty then, so code that uses the table must check it first.
TEST(ParseHeader, BitTableOnlyUpToVersion3800) {
    LegacyFile file;
    file.version = 3800;
    file.total_frames = 2;
    file.seek_table = {4, 8};
    file.bit_table = {7, 31};
    file.frame_data_bytes = 16;
    FileInfoRecord r;
    ASSERT_EQ(parse(build(file), r), 0);
    ASSERT_TRUE(r.bit_table);
    EXPECT_EQ(r.bit_table[0], 7);
    EXPECT_EQ(r.bit_table[1], 31);

    file.version = 3801;
    file.bit_table.clear();
    FileInfoRecord later;
    ASSERT_EQ(parse(build(file), later), 0);
    EXPECT_FALSE(later.bit_table);
}

// With flag 0x20 the record reports 44 header bytes but holds no data for them, so a user of the
// record must look at the pointer and not just at the length. The stored length of 300 must
// neither be reported nor skipped, or the seek table would be read from the wrong place.
TEST(ParseHeader, NoStoredHeaderFlagSynthesizesFortyFourBytes) {
    CurrentFile current;
    current.flags = 0x20;
    current.stored_header_bytes = 300;  // ignored: nothing is stored
    current.seek_table = {1, 2};
    FileInfoRecord r;
    ASSERT_EQ(parse(build(current), r), 0);
    EXPECT_EQ(r.wav_header_bytes, 44);
    EXPECT_FALSE(r.wav_header_data);

    LegacyFile legacy;
    legacy.flags = 0x20;
    legacy.wav_header_field = 300;
    legacy.seek_table = {77};
    FileInfoRecord old;
    ASSERT_EQ(parse(build(legacy), old), 0);
    EXPECT_EQ(old.wav_header_bytes, 44);
    EXPECT_FALSE(old.wav_header_data);
    EXPECT_EQ(old.seek_table[0], 77u);  // read directly behind the header
}

// The descriptor is 8 bytes longer than the 52 the parser knows, and the header 6 longer than its
// 24. A right blocks_per_frame proves that the first surplus was skipped, a right seek entry that
// the second was.
TEST(ParseHeader, SkipsTheUnreadRestOfLongerDescriptorAndHeader) {
    CurrentFile file;
    file.descriptor_bytes = 60;
    file.header_bytes = 30;
    file.blocks_per_frame = 1234;
    file.seek_table = {0xCAFE};
    FileInfoRecord r;
    ASSERT_EQ(parse(build(file), r), 0);
    EXPECT_EQ(r.blocks_per_frame, 1234);
    EXPECT_EQ(r.seek_table[0], 0xCAFEu);
}

// Ten bytes hold two entries of four, and the odd two are dropped. Comparing the stored header
// behind the table pins where reading goes on afterwards.
TEST(ParseHeader, SeekTableLengthIsRoundedDownToWholeEntries) {
    CurrentFile file;
    file.seek_table = {5, 6};
    file.seek_table_bytes = 10;
    file.wav_header = stored_header(44, 3);
    FileInfoRecord r;
    ASSERT_EQ(parse(build(file), r), 0);
    EXPECT_EQ(r.seek_entries, 2);
    EXPECT_EQ(Bytes(r.wav_header_data.get(), r.wav_header_data.get() + 44), file.wav_header);
}

// With no frames the rule "full frames plus the last one" would count minus one full frame, so the
// total has to be set to 0 separately. Length and bitrate must come out as 0 too, without a
// division by the zero length.
TEST(ParseHeader, ZeroFramesAcceptedInTheDescriptorLayoutOnly) {
    CurrentFile current;
    current.total_frames = 0;
    FileInfoRecord r;
    ASSERT_EQ(parse(build(current), r), 0);
    EXPECT_EQ(r.total_blocks, 0);
    EXPECT_EQ(r.pcm_data_bytes, 0);
    EXPECT_EQ(r.length_ms, 0);
    EXPECT_EQ(r.average_bitrate, 0);

    LegacyFile legacy;
    legacy.total_frames = 0;
    FileInfoRecord old;
    EXPECT_EQ(parse(build(legacy), old), -1);
}

// A source without a stream, empty or not, gives -1, while a null argument has its own code, 5000.
// The source in the null checks holds a well-formed file, so nothing but the null can be the
// reason for refusal.
TEST(ParseHeader, RefusesMissingStreamAndAbsentArguments) {
    FileInfoRecord r;
    EXPECT_EQ(parse(junk(100), r), -1);
    EXPECT_EQ(parse(Bytes{}, r), -1);
    MemorySource source(build(CurrentFile{}));
    EXPECT_EQ(parse_header(nullptr, &r), 5000);
    EXPECT_EQ(parse_header(&source, nullptr), 5000);
}

// Length fields of a damaged file can ask for far more than the file holds;
// such a table is refused instead of allocated, whether or not the source
// knows its size.
TEST(ParseHeader, RefusesTablesLongerThanTheSource) {
    struct Case {
        std::string name;
        Bytes bytes;
    };
    CurrentFile huge_seek;
    // A multiple of four, so rounding to whole entries does not shrink it. Taken as a signed
    // 32-bit number it would be -16 and pass a plain "greater than what is left" check.
    huge_seek.seek_table_bytes = 0xFFFFFFF0u;
    CurrentFile long_seek;
    long_seek.seek_table = {1, 2};
    long_seek.seek_table_bytes = 12;  // one entry more than the file holds
    CurrentFile huge_stored;
    huge_stored.stored_header_bytes = 0x7FFFFFF0u;
    LegacyFile huge_frames;
    // Times four bytes this is 0xFFFFFFFC, which still fits in 32 bits but is -4 when signed.
    huge_frames.total_frames = 0x3FFFFFFF;  // seek entries default to the frames
    LegacyFile huge_count;
    huge_count.flags = 0x10;
    // Four bytes for each of these entries need more than 32 bits, so the product has to be formed
    // in a wider type before it is compared.
    huge_count.seek_count = 0xFFFFFFFFu;
    LegacyFile huge_legacy_stored;
    huge_legacy_stored.wav_header_field = 0xFFFFFF00u;
    LegacyFile short_bit_table;
    short_bit_table.version = 3800;
    short_bit_table.total_frames = 4;
    short_bit_table.seek_table = {1, 2, 3, 4};
    short_bit_table.bit_table = {0, 0, 0};  // one short, and nothing behind it
    // Skipping a descriptor of almost 2 GB and a header of 32 bytes carries
    // the position past 2^31, where only its full value shows that a 2 GB
    // seek table cannot fit.
    Bytes far_skip = build(CurrentFile{});
    // Overwrites four bytes in little-endian order, lowest byte first, which is how the file
    // stores its numbers.
    auto patch_u32 = [&far_skip](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) far_skip[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // The two skips end at 0x7FFFFFF0 + 0x20 = 0x80000010. Kept in a signed 32-bit number that
    // would be -2147483632, and the space left would seem to be the file size plus 2147483632,
    // enough for the table of 2147483632 bytes asked for here.
    patch_u32(8, 0x7FFFFFF0u);
    patch_u32(12, 0x20u);
    patch_u32(16, 0x7FFFFFF0u);
    const Case cases[] = {
        {"descriptor seek table of 4 GB", build(huge_seek)},
        {"seek table behind a skip past 2 GB", far_skip},
        {"descriptor seek table one entry long", build(long_seek)},
        {"descriptor stored header of 2 GB", build(huge_stored)},
        {"old seek table of a billion frames", build(huge_frames)},
        {"old entry count of 4 billion", build(huge_count)},
        {"old stored header of 4 GB", build(huge_legacy_stored)},
        {"old bit table one byte short", build(short_bit_table)},
    };
    // Runs each case twice, because the refusal is reached in different ways: a known size can be
    // compared beforehand, an unknown one shows when the bytes run out. Both have to give -1.
    for (const Case& c : cases) {
        FileInfoRecord sized;
        EXPECT_EQ(parse(c.bytes, sized), -1) << c.name;
        FileInfoRecord unsized;
        EXPECT_EQ(parse(c.bytes, unsized, true), -1) << c.name << " (size unknown)";
    }
}

// The counterpart of the refusals above: a table that ends on the very last byte must not be
// refused. The stored header comes last here, so its byte 43 is the end of the file. If the size
// is unknown, compressed_bytes is 0.
TEST(ParseHeader, TablesThatEndExactlyAtTheEndOfTheSourceAreRead) {
    CurrentFile file;
    file.total_frames = 2;
    file.seek_table = {3, 4};
    file.wav_header = stored_header(44);
    for (bool hide_size : {false, true}) {
        FileInfoRecord r;
        ASSERT_EQ(parse(build(file), r, hide_size), 0) << hide_size;
        EXPECT_EQ(r.seek_table[1], 4u);
        EXPECT_EQ(r.wav_header_data[43], stored_header(44)[43]);
        EXPECT_EQ(r.compressed_bytes, hide_size ? 0 : static_cast<int32_t>(build(file).size()));
    }
}

// A table is refused for not fitting, not for a failed read: here the size is known and large
// enough, so the status stays 0. What did not arrive must read as zero, which requires the table
// to be cleared before it is filled.
TEST(ParseHeader, AReadErrorInsideATableThatFitsLeavesZeros) {
    CurrentFile file;
    file.seek_table = {0x11111111, 0x22222222, 0x33333333};
    file.frame_data_bytes = 100;
    Bytes bytes = build(file);
    MemorySource source(bytes);
    // The seek table starts at 52 + 24. Six readable bytes are the whole first entry and the two
    // low bytes of the second, which therefore becomes 0x2222.
    source.fail_reads_from(52 + 24 + 6);  // inside the second entry
    FileInfoRecord r;
    ASSERT_EQ(parse_header(&source, &r), 0);
    EXPECT_EQ(r.seek_table[0], 0x11111111u);
    EXPECT_EQ(r.seek_table[1], 0x2222u);
    EXPECT_EQ(r.seek_table[2], 0u);
}

}  // namespace
