// The writer's options (prefixes, trailing data, header variants, frame
// geometry, frame flags) and the combinations it refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "container/info_key.h"
#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture/stream_prefix.h"
#include "fixture_tests/decode_support.h"
#include "fixture_tests/test_pcm.h"

namespace {

using namespace noxa_fixture;
using namespace fixture_test;

// Checks the forward transform against its inverse written out here: y is second minus first and x
// is first plus y / 2, so first = x - y / 2 and second = first + y.
TEST(ChannelSplit, InvertsTheSampleWriters) {
    Pcm pcm = make_pcm(2, 16, 44100, 3);
    // The differences are odd (-3, 65535, -65535), so the rounding of y / 2 shows, and the last
    // two also exceed what 16 bits can hold.
    const int32_t pairs[][2] = {{1, -2}, {-32768, 32767}, {32767, -32768}};
    for (int32_t i = 0; i < 3; ++i) {
        pcm.set_sample(i, 0, pairs[i][0]);
        pcm.set_sample(i, 1, pairs[i][1]);
    }
    const ChannelValues v = split_channels(pcm, 3990, 0, 3);
    // For the pair 1, -2: y = -2 - 1 = -3, y / 2 = -1, and x = 1 + -1 = 0.
    EXPECT_EQ(v.x[0], 0);
    EXPECT_EQ(v.y[0], -3);
    for (int32_t i = 0; i < 3; ++i) {
        // The division must truncate toward zero as C++ does. An arithmetic shift would turn -3
        // into -2 instead of -1 and give back 2 where the first sample was 1.
        const int32_t first = v.x[size_t(i)] - v.y[size_t(i)] / 2;
        EXPECT_EQ(first, pairs[i][0]);
        EXPECT_EQ(first + v.y[size_t(i)], pairs[i][1]);
    }
    // 8-bit: offset 128 from 3831 on, the raw byte at 3830 and below.
    Pcm bytes = make_pcm(1, 8, 8000, 2);
    // From 3831 on, 0x80 is 128 - 128 = 0 and 0x00 is -128. At 3830 the byte is taken as a signed
    // value, so 0x80 is -128 and 0x00 stays 0.
    bytes.bytes = {0x80, 0x00};
    EXPECT_EQ(split_channels(bytes, 3831, 0, 2).x, (std::vector<int32_t>{0, -128}));
    EXPECT_EQ(split_channels(bytes, 3830, 0, 2).x, (std::vector<int32_t>{-128, 0}));
}

// One row of the option matrix. The name becomes part of a gtest name, so it must be unique and
// hold only letters, digits and underscores.
struct OptionCase {
    const char* name;
    std::function<void(FileOptions&)> set;
};

// Rows are picked by index, and the instantiation below takes its range from size(), so a new row
// runs against each listed version without further changes.
const std::vector<OptionCase> kOptionCases = {
    {"plain", [](FileOptions&) {}},
    {"id3v2_with_padding", [](FileOptions& o) { o.prefix = make_id3v2_tag(300, false, 25); }},
    {"id3v2_with_footer", [](FileOptions& o) { o.prefix = make_id3v2_tag(64, true, 0); }},
    {"junk", [](FileOptions& o) { o.prefix = make_junk(1237); }},
    {"terminating_bytes", [](FileOptions& o) { o.terminating = make_junk(333, 3); }},
    {"no_stored_wav_header", [](FileOptions& o) { o.store_wav_header = false; }},
    {"optional_header_words", [](FileOptions& o) { o.extra_format_flags = 0x04 | 0x10; }},
    {"no_silence_flags", [](FileOptions& o) { o.silence_flags = false; }},
    {"final_frame_of_one_block", [](FileOptions& o) { o.final_frame_blocks = 1; }},
    {"everything",
     [](FileOptions& o) {
         // Joins four of the settings above, with other sizes; the silence flags and the final
         // frame length keep their defaults.
         o.prefix = make_id3v2_tag(10, false, 3);
         o.terminating = make_junk(17, 9);
         o.store_wav_header = false;
         o.extra_format_flags = 0x04 | 0x10;
     }},
};

// The parameter is a version and an index into kOptionCases.
class WriterOption : public ::testing::TestWithParam<std::tuple<int32_t, size_t>> {};

// Writes one file per version and option, decodes it whole, then opens it again to compare the
// reported header values with what the writer recorded.
TEST_P(WriterOption, FileDecodesExactlyAndReportsItsHeader) {
    const int32_t version = std::get<0>(GetParam());
    const OptionCase& option = kOptionCases[std::get<1>(GetParam())];
    FileOptions options;
    options.version = version;
    options.level = 2000;
    const TestLayout layout = layout_for(version, 2000);
    // Only descriptor versions let the caller choose the frame length; the writer throws for an
    // older version when a differing length is set.
    if (uses_descriptor(version)) options.blocks_per_frame = layout.blocks_per_frame;
    // Runs after the common settings, so a row can override them.
    option.set(options);
    const WrittenFile file = write_file(table_pcm(2, 16, layout, 3), options);

    // The default chunk of 4093 blocks does not line up with the frames: with 3000-block frames
    // the first call delivers frame 0 and 1093 blocks of frame 1.
    const Decoded decoded = decode_all(file.bytes);
    ASSERT_EQ(decoded.open_error, 0);
    EXPECT_TRUE(decoded.codes.empty());
    EXPECT_EQ(first_difference(decoded.pcm, file.pcm.bytes), -1);

    // decode_all drops its decoder on return, so the header queries need one of their own.
    OpenFile f = open_file(file.bytes);
    ASSERT_NE(f.decoder, nullptr);
    auto& d = *f.decoder;
    EXPECT_EQ(d.get_info(noxa_ape::TerminatingBytes), int64_t(options.terminating.size()));
    EXPECT_EQ(d.get_info(noxa_ape::TotalBlocks), file.pcm.blocks());
    // frame_data_offset counts from the first byte of the whole file, so the decoder has to
    // include a tag or junk prefix in its answer.
    EXPECT_EQ(d.get_info(noxa_ape::FrameByteOffset, 0), file.frame_data_offset);
    // The address of the buffer travels as an integer parameter, followed by its size; a result of
    // 0 means the header was copied. The same 44 bytes are expected when the file stores no WAV
    // header, so the decoder must then build them itself.
    uint8_t header[44] = {};
    ASSERT_EQ(d.get_info(noxa_ape::CopyWavHeader, noxa_ape::address_parameter(header), 44), 0);
    const std::vector<uint8_t> want = wav_header(2, 16, 44100, uint32_t(file.pcm.bytes.size()),
                                                 uint32_t(options.terminating.size()));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), header));
    // At level 2000 layout_for gives a single frame when the fixed length is above 73,728 blocks;
    // such files skip the seeks.
    if (file.total_frames() > 2) expect_seeks_match(file, decoded.pcm);
}

// Yields names such as v3990_plain.
std::string option_name(const ::testing::TestParamInfo<std::tuple<int32_t, size_t>>& info) {
    return "v" + std::to_string(std::get<0>(info.param)) + "_" + kOptionCases[std::get<1>(info.param)].name;
}

// Five versions times ten options make 50 tests.
INSTANTIATE_TEST_SUITE_P(EveryLayout, WriterOption,
                         ::testing::Combine(::testing::Values(3990, 3940, 3900, 3860, 3800),
                                            ::testing::Range(size_t(0), kOptionCases.size())),
                         option_name);

// Plain tests can share the name of the fixture class because the parameterized ones register as
// EveryLayout/WriterOption. This one only reads from the start and makes no seek.
TEST(WriterOption, ShortSeekTableStillDecodesFromTheStart) {
    for (int32_t version : {3990, 3940, 3850, 3800}) {
        FileOptions options;
        options.version = version;
        options.level = 1000;
        const TestLayout layout = layout_for(version, 1000);
        if (uses_descriptor(version)) options.blocks_per_frame = layout.blocks_per_frame;
        // At level 1000 layout_for returns at least two frames, so one entry is too few for each
        // version tried.
        options.seek_entries = 1;
        const WrittenFile file = write_file(table_pcm(1, 16, layout, 4), options);
        const Decoded decoded = decode_all(file.bytes);
        ASSERT_EQ(decoded.open_error, 0) << version;
        EXPECT_EQ(first_difference(decoded.pcm, file.pcm.bytes), -1) << version;
    }
}

// A setting the writer must reject, with a piece of the text its exception has to contain.
struct Refusal {
    int32_t version;
    int32_t level;
    std::function<void(FileOptions&)> set;
    const char* message_part;
};

TEST(WriterOption, RefusesWhatTheVersionCannotHold) {
    // 3949 sits just below 3950, the lowest version the round-trip table writes at level 5000.
    const std::vector<Refusal> refusals = {
        {3949, 5000, [](FileOptions&) {}, "level 5000"},
        {3990, 6000, [](FileOptions&) {}, "compression level"},
        {3895, 2000, [](FileOptions&) {}, "3891 to 3899"},
        {3910, 2000, [](FileOptions& o) { o.legacy_crc = false; }, "checksum"},
        {3940, 2000, [](FileOptions& o) { o.blocks_per_frame = 4096; }, "fixes the frame length"},
        {3800, 2000, [](FileOptions& o) { o.blocks_per_frame = 73728; }, "fixes the frame length"},
        {3990, 2000, [](FileOptions& o) { o.final_frame_blocks = 5000; }, "final frame"},
        {3850, 2000, [](FileOptions& o) { o.extra_format_flags = 0x01; }, "contradict"},
        {3850, 2000, [](FileOptions& o) { o.extra_format_flags = 0x02, o.legacy_crc = false; }, "CRC"},
    };
    const Pcm pcm = generate_signal(Signal::Noise, 2, 16, 44100, 4096, 2);
    for (const Refusal& r : refusals) {
        FileOptions options;
        options.version = r.version;
        options.level = r.level;
        r.set(options);
        try {
            write_file(pcm, options);
            // Reached only when write_file returns normally. The failure is not fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << "version " << r.version << " accepted";
        } catch (const FixtureError& e) {
            // Matching the text keeps a row from passing because the writer refused it for some
            // other reason.
            EXPECT_NE(std::string(e.what()).find(r.message_part), std::string::npos) << e.what();
        }
    }
    // 24-bit noise right after silence inside one frame: the Rice codes
    // before 3860 would need a zero run longer than the reader's buffer.
    Pcm quiet_then_loud = make_pcm(1, 24, 44100, 9216);
    // Blocks 0 to 4999 keep the silence of make_pcm, and the noise fills the rest: 5000 + 4216 =
    // 9216.
    paste_signal(quiet_then_loud, Signal::Noise, 5000, 4216, 3);
    FileOptions window_coded;
    window_coded.version = 3800;
    window_coded.level = 1000;
    EXPECT_THROW(write_file(quiet_then_loud, window_coded), FixtureError);
    // PCM without blocks is refused at 3800, while the next test shows the default options
    // accepting it.
    FileOptions old_layout;
    old_layout.version = 3800;
    EXPECT_THROW(write_file(make_pcm(2, 16, 44100, 0), old_layout), FixtureError);
}

// open_error is not checked, so the test holds whether the decoder opens such a file or refuses
// it; either way no PCM may come out.
TEST(WriterOption, EmptyDescriptorFileHasNoFrames) {
    const WrittenFile file = write_file(make_pcm(2, 16, 44100, 0), FileOptions{});
    EXPECT_EQ(file.total_frames(), 0);
    const Decoded decoded = decode_all(file.bytes);
    EXPECT_TRUE(decoded.pcm.empty());
}

// Frame flags: silent frames, Y-silent frames and, without CRC, the zero
// checksum are what the writer puts in exactly where the PCM allows it.
TEST(WriterOption, FrameFlagsMarkSilentFramesWhereTheFormatHasThem) {
    struct FlagCase {
        int32_t version;
        bool crc;
        uint32_t silent_flags;  // flags expected on frame 1 (silent)
        uint32_t same_flags;    // on frame 2 (identical channels)
    };
    // The silent frame also has equal channels: 3990 expects both marks, 3 + 4 = 7, the others at
    // most 3. The two 3820 rows differ only in the CRC, and only the one without it expects the
    // silent frame to be flagged.
    const std::vector<FlagCase> cases = {
        {3990, true, 7, 4}, {3940, true, 3, 4}, {3900, true, 3, 4},
        {3821, true, 3, 4}, {3820, true, 0, 0}, {3820, false, 3, 0},
    };
    for (const FlagCase& c : cases) {
        FileOptions options;
        options.version = c.version;
        options.level = 1000;
        options.legacy_crc = c.crc;
        TestLayout layout = layout_for(c.version, 1000);
        if (uses_descriptor(c.version)) options.blocks_per_frame = layout.blocks_per_frame;
        const WrittenFile file = write_file(table_pcm(2, 16, layout, 6), options);
        // table_pcm leaves frame 1 silent only if there are at least three frames; with two, frame
        // 1 would be the noise and sine ending.
        ASSERT_GE(file.total_frames(), 3);
        EXPECT_EQ(file.frames[1].flags, c.silent_flags) << c.version;
        // With exactly three frames, frame 2 is the last one and holds noise and a sine, not
        // identical channels.
        if (file.total_frames() > 3) {
            EXPECT_EQ(file.frames[2].flags, c.same_flags) << c.version;
        }
        const Decoded decoded = decode_all(file.bytes);
        EXPECT_TRUE(decoded.codes.empty()) << c.version;
        EXPECT_EQ(first_difference(decoded.pcm, file.pcm.bytes), -1) << c.version;
    }
}

}  // namespace

namespace {

using namespace noxa_fixture;
using namespace fixture_test;

// Fills both lists with n + 1 equal entries, so n = 0 still carries one value in each.
LagParameters lags_of(int32_t n, int32_t a, int32_t b) {
    LagParameters lags;
    lags.n = n;
    lags.a.assign(size_t(n) + 1, a);
    lags.b.assign(size_t(n) + 1, b);
    return lags;
}

// Level 4000 before 3800 carries lag parameters per frame and channel; the
// widest and the emptiest of each band's fields round-trip.
TEST(WriterOption, Level4000LagParametersAtTheirLimits) {
    struct LagCase {
        int32_t version;
        int32_t max_n;
        int32_t max_lag;
    };
    // The versions stand on both sides of each change in the limits: 3319 and 3320, then 3599 and
    // 3600, with 3799 as the last below 3800.
    for (const LagCase& c : {LagCase{3319, 15, 63}, LagCase{3320, 7, 31}, LagCase{3599, 7, 31}, LagCase{3600, 7, 63},
                             LagCase{3799, 7, 63}}) {
        SCOPED_TRACE(c.version);
        FileOptions options;
        options.version = c.version;
        options.level = 4000;
        // Mixes the fullest set, the emptiest one, and two where only one of the lists is nonzero,
        // so a mix-up of a and b would show.
        options.lags = {lags_of(c.max_n, c.max_lag, c.max_lag), lags_of(0, 0, 0), lags_of(c.max_n, 0, 1),
                        lags_of(1, c.max_lag, 0)};
        const WrittenFile file = write_file(table_pcm(2, 16, layout_for(c.version, 4000), 9), options);
        const Decoded decoded = decode_all(file.bytes);
        EXPECT_TRUE(decoded.codes.empty());
        EXPECT_EQ(first_difference(decoded.pcm, file.pcm.bytes), -1);

        // One step past the count limit, 16 for 3319 and 8 for the others, with lag values that
        // are in range.
        options.lags = {lags_of(c.max_n + 1, 1, 1)};
        EXPECT_THROW(write_file(table_pcm(1, 16, layout_for(c.version, 4000), 9), options), FixtureError);
        // Now the count is valid and only a is too large, 64 or 32 depending on the version.
        options.lags = {lags_of(0, c.max_lag + 1, 1)};
        EXPECT_THROW(write_file(table_pcm(1, 16, layout_for(c.version, 4000), 9), options), FixtureError);
    }
}

// 3921 to 3929 can be written (their frames are those of 3900 to 3920), but
// the legacy decoder refuses them; the factory then builds nothing.
TEST(WriterOption, VersionsTheLegacyDecoderRefusesAreWrittenButNotOpened) {
    // Both ends of the refused range.
    for (int32_t version : {3921, 3929}) {
        FileOptions options;
        options.version = version;
        options.level = 1000;
        const WrittenFile file = write_file(generate_signal(Signal::Noise, 1, 16, 44100, 500, 3), options);
        const Decoded decoded = decode_all(file.bytes);
        // With no decoder, decode_all returns before pulling, which leaves the PCM empty.
        EXPECT_EQ(decoded.open_error, -1) << version;
        EXPECT_TRUE(decoded.pcm.empty());
    }
}

// A file cut inside its terminating data keeps all its audio; the reported
// terminating length shrinks to what is left.
TEST(WriterOption, CutInsideTerminatingDataKeepsTheAudio) {
    FileOptions options;
    options.blocks_per_frame = 2000;
    options.terminating = make_junk(2000, 4);
    const WrittenFile file = write_file(generate_signal(Signal::Music, 2, 16, 44100, 5000, 3), options);
    // The terminating bytes end the file, so removing 1000 of the 2000 leaves 1000 and does not
    // touch the frames. A cut longer than 2000 would reach into data before them.
    const std::vector<uint8_t> cut = truncate_file(file.bytes, file.bytes.size() - 1000);
    OpenFile f = open_file(cut);
    ASSERT_NE(f.decoder, nullptr);
    EXPECT_EQ(f.decoder->get_info(noxa_ape::TerminatingBytes), 1000);
    Decoded decoded;
    // 999 does not divide the 2000-block frames, so the third call, blocks 1998 to 2996, crosses
    // from frame 0 into frame 1.
    pull(*f.decoder, f.block_align, 999, decoded);
    EXPECT_TRUE(decoded.codes.empty());
    EXPECT_EQ(first_difference(decoded.pcm, file.pcm.bytes), -1);
}

}  // namespace
