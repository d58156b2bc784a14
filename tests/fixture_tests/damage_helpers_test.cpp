// Files damaged through the helpers: a shortened seek table and overwritten
// header fields. Whatever a field says, opening and decoding never faults;
// where the outcome is settled it is checked exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/info_key.h"
#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture_tests/decode_support.h"
#include "fixture_tests/test_pcm.h"

namespace {

using namespace noxa_fixture;
using namespace fixture_test;

// Builds the undamaged file that the tests below start from. It keeps the PCM it was written from,
// so a decode can be compared with its own input.
WrittenFile small_file(int32_t version, uint16_t extra_flags = 0) {
    FileOptions options;
    options.version = version;
    options.level = 2000;
    options.extra_format_flags = extra_flags;
    const TestLayout layout = layout_for(version, 2000);
    // Only versions with a descriptor take the frame length from the layout; otherwise the option
    // keeps its default. The 3850 header has no such field at all, as the locate_field check
    // further down shows.
    if (uses_descriptor(version)) options.blocks_per_frame = layout.blocks_per_frame;
    return write_file(table_pcm(2, 16, layout, 8), options);
}

TEST(DamageHelpers, CutSeekTableStillDecodesFromTheStart) {
    for (int32_t version : {3990, 3940, 3850}) {
        SCOPED_TRACE(version);
        // The flag 0x10 is needed here: without it, cutting the 3940 file throws, which the last
        // check of this test relies on.
        const WrittenFile file = small_file(version, 0x10);
        const std::vector<uint8_t> cut = cut_seek_table(file, 1);
        OpenFile f = open_file(cut);
        ASSERT_NE(f.decoder, nullptr);
        Decoded decoded;
        // Reading from the start must give the whole input with no codes recorded, so the
        // shortened table may matter only to seeks.
        pull(*f.decoder, f.block_align, file.blocks_per_frame, decoded);
        EXPECT_TRUE(decoded.codes.empty());
        EXPECT_EQ(first_difference(decoded.pcm, file.pcm.bytes), -1);
        // A seek into frame 0 still has its entry; one beyond the table may
        // fail or come out silent, but must not fault.
        EXPECT_EQ(f.decoder->seek(5), 0);
        (void)f.decoder->seek(2 * file.blocks_per_frame + 1);
        // What comes out now depends on how the seek beyond the table ended, so it goes into a
        // fresh Decoded and is left unchecked.
        Decoded after;
        pull(*f.decoder, f.block_align, 1000, after, 3000);
    }
    EXPECT_THROW(cut_seek_table(small_file(3940), 1), FixtureError);
}

TEST(DamageHelpers, LocatesHeaderFieldsOfBothLayouts) {
    const WrittenFile current = small_file(3990);
    // Offsets count from the start of the file bytes, so stream_offset is added; within the stream
    // the same field sits at 64 in the 3990 layout and at 24 in the 3850 one.
    EXPECT_EQ(locate_field(current, HeaderField::TotalFrames).offset, current.stream_offset + 64);
    EXPECT_EQ(locate_field(current, HeaderField::Channels).width, 2u);
    const WrittenFile old = small_file(3850);
    EXPECT_EQ(locate_field(old, HeaderField::TotalFrames).offset, old.stream_offset + 24);
    EXPECT_THROW(locate_field(old, HeaderField::BlocksPerFrame), FixtureError);
    // Overwriting with the value already there changes nothing.
    EXPECT_EQ(overwrite_field(old, HeaderField::CompressionLevel, 2000), old.bytes);
}

struct FieldCase {
    int32_t version;
    HeaderField field;
    uint32_t value;
    int32_t open_error;  // expected, or 99 when any outcome is acceptable
};

TEST(DamageHelpers, OverwrittenHeaderFieldsNeverFault) {
    // The same damage can settle differently by layout: zero total frames gives 1002 for 3850 but
    // opens with 0 for 3990.
    const std::vector<FieldCase> cases = {
        {3990, HeaderField::Version, 3925, -1},
        {3990, HeaderField::Version, 3929, -1},
        {3850, HeaderField::Version, 3895, 99},
        {3850, HeaderField::TotalFrames, 0, 1002},
        {3990, HeaderField::TotalFrames, 0, 0},
        {3990, HeaderField::TotalFrames, 0xFFFFFFFF, 99},
        {3850, HeaderField::TotalFrames, 0x7FFFFFFF, 99},
        {3990, HeaderField::BlocksPerFrame, 0, 99},
        {3990, HeaderField::BlocksPerFrame, 0xFFFFFFFF, 99},
        {3990, HeaderField::BlocksPerFrame, 1, 99},
        {3990, HeaderField::FinalFrameBlocks, 0, 99},
        {3990, HeaderField::FinalFrameBlocks, 0x7FFFFFFF, 99},
        {3850, HeaderField::FinalFrameBlocks, 0, 99},
        {3990, HeaderField::Channels, 0, 99},
        {3990, HeaderField::Channels, 7, 99},
        {3850, HeaderField::Channels, 0xFFFF, 99},
        {3990, HeaderField::BitsPerSample, 12, 99},
        {3990, HeaderField::BitsPerSample, 0, 99},
        {3990, HeaderField::SampleRate, 0, 99},
        {3850, HeaderField::SampleRate, 0, 99},
        {3990, HeaderField::CompressionLevel, 6000, 99},
        {3850, HeaderField::CompressionLevel, 5000, 99},
        {3990, HeaderField::SeekTableBytes, 0xFFFFFFF0, 99},
        {3990, HeaderField::WavHeaderBytes, 0x7FFFFFF0, 99},
        {3850, HeaderField::WavHeaderBytes, 0x7FFFFFF0, 99},
        {3990, HeaderField::DescriptorBytes, 0, 99},
        {3990, HeaderField::HeaderBytes, 0xFFFFFFFF, 99},
        {3990, HeaderField::TerminatingBytes, 0x7FFFFFFF, 99},
        {3850, HeaderField::FormatFlags, 0xFFFF, 99},
    };
    // Each case writes its own file, so just one field is damaged at a time.
    for (const FieldCase& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " field " + std::to_string(int(c.field)) + " = " +
                     std::to_string(c.value));
        const WrittenFile file = small_file(c.version);
        const std::vector<uint8_t> bytes = overwrite_field(file, c.field, c.value);
        OpenFile f = open_file(bytes);
        if (c.open_error != 99) {
            EXPECT_EQ(f.error, c.open_error);
        }
        // A refused open ends the case here; with 99 that is as acceptable as a successful one.
        if (!f.decoder) continue;
        // The alignment may follow from damaged fields. With 16-bit samples, 7 channels would give
        // 14 and go on, while 65535 would give 131070 and stop here.
        if (f.block_align <= 0 || f.block_align > 64) continue;  // nothing sensible to pull into
        Decoded decoded;
        // A damaged header can promise billions of blocks, so this pull is given an explicit
        // bound.
        pull(*f.decoder, f.block_align, 4096, decoded, 100000);
        (void)f.decoder->seek(12345);
        // Decoding must also survive whatever state the seek left, even a failed one, since its
        // result is ignored.
        pull(*f.decoder, f.block_align, 4096, decoded, 10000);
    }
}

}  // namespace
