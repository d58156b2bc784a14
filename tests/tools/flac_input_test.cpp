// The FLAC input through libFLAC: PCM of every shape the format holds, tags
// and pictures, the WAV chunks flac kept, and damage refused (a frame that
// fails its CRC, audio that does not match the stream's MD5).
#if NOXA_HAVE_FLAC
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "container/memory_source.h"
#include "fixture/signals.h"
#include "flac_file_builder.h"
#include "input/flac_input.h"
#include "pcm_input_drain.h"
#include "wave_file_builder.h"

namespace {

using noxa_tool_test::FlacFile;

// The source gets its own copy of the bytes, so a file built as a temporary in the call may go.
std::unique_ptr<noxa_tool::PcmInput> open_flac(const std::vector<uint8_t>& bytes, std::string* error) {
    return noxa_tool::open_flac_input(std::make_unique<noxa_ape::MemorySource>(bytes), error);
}

noxa_fixture::Pcm music(int32_t channels, int32_t bits, int32_t blocks = 5000) {
    return noxa_fixture::generate_signal(noxa_fixture::Signal::Music, channels, bits, 44100, blocks);
}

// Encodes a signal with libFLAC, reads it back and compares the PCM byte for byte, including the
// unsigned form of 8-bit samples.
TEST(FlacInput, GivesThePcmOfEveryShapeTheFormatHolds) {
    ASSERT_TRUE(noxa_tool::flac_input_built());
    struct Case {
        int32_t channels;
        int32_t bits;
        // False leaves the sample count in STREAMINFO at 0, and the layout must then say -1 blocks
        // instead of an empty input.
        bool total_known;
    } cases[] = {{2, 16, true}, {1, 8, true}, {2, 24, true}, {1, 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + "x" + std::to_string(c.bits));
        const noxa_fixture::Pcm pcm = music(c.channels, c.bits);
        FlacFile flac;
        flac.total_known = c.total_known;
        std::string error;
        const auto input = open_flac(flac.build(pcm), &error);
        ASSERT_TRUE(input) << error;
        EXPECT_EQ(input->layout().format.channels, c.channels);
        EXPECT_EQ(input->layout().format.bits_per_sample, c.bits);
        EXPECT_EQ(input->layout().total_blocks, c.total_known ? 5000 : -1);
        // These files carry no riff blocks, so there is no WAV header to hand on.
        EXPECT_TRUE(input->layout().wav_header.empty());
        const noxa_tool_test::Drained drained = noxa_tool_test::drain(*input);
        EXPECT_EQ(drained.error, "");
        EXPECT_TRUE(drained.pcm == pcm.bytes);
        EXPECT_TRUE(drained.terminating.empty());
    }
}

// Vorbis names are turned into the tag's own keys, and a name that occurs twice becomes one item
// with several values.
TEST(FlacInput, CommentsAndTheCoverBecomeItems) {
    FlacFile flac;
    flac.comments = {"TITLE=Song", "ARTIST=A", "ARTIST=B", "TRACKNUMBER=7"};
    flac.pictures = {{3, "image/png", {0x89, 'P', 'N', 'G'}}};
    std::string error;
    const auto input = open_flac(flac.build(music(2, 16, 100)), &error);
    ASSERT_TRUE(input) << error;
    const std::vector<noxa_ape::ApeTagEntry>& tags = input->layout().tags;
    // Four comments and a picture make four items, not five, because the two ARTIST comments share
    // one.
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].key, "Title");
    // The values are separated by a zero byte. The length of 3 is given because a plain literal
    // would stop at that byte.
    EXPECT_EQ(std::string(tags[1].value.begin(), tags[1].value.end()), std::string("A\0B", 3));
    EXPECT_EQ(tags[2].key, "Track");
    EXPECT_EQ(tags[3].key, "Cover Art (Front)");
    // The picture item holds a file name, a zero byte and the image: 21 + 1 + 4 = 26 bytes.
    EXPECT_EQ(tags[3].value.size(), std::string("Cover Art (Front).png").size() + 1 + 4);
}

// The chunks of one WAV file are put into two FLAC files, one with as many blocks as that WAV and
// one a block shorter. Only the first may give them back.
TEST(FlacInput, TheKeptWavChunksAreStoredWhenTheyDescribeTheAudio) {
    noxa_tool_test::WaveFile wave;
    wave.blocks = 5000;
    wave.between = {{"LIST", {'I', 'N', 'F', 'O'}}};
    wave.behind = {{"junk", {1, 2, 3}}};
    const std::vector<uint8_t> wav = wave.build();
    // The header runs up to the first sample: 12 bytes of RIFF, 24 of fmt, 12 of LIST with its
    // four bytes of content, and 8 for the data chunk's own header.
    const size_t header = 12 + 24 + 12 + 8;
    const std::vector<std::vector<uint8_t>> blocks = noxa_tool_test::flac_kept_chunks(wav);
    for (const int32_t blocks_in_flac : {5000, 4999}) {
        SCOPED_TRACE(blocks_in_flac);
        FlacFile flac;
        flac.riff_blocks = blocks;
        std::string error;
        const auto input = open_flac(flac.build(music(2, 16, blocks_in_flac)), &error);
        // Chunks that do not fit are no reason to refuse: the audio still opens and only the
        // notice tells of them.
        ASSERT_TRUE(input) << error;
        const noxa_tool_test::Drained drained = noxa_tool_test::drain(*input);
        EXPECT_EQ(drained.error, "");
        if (blocks_in_flac == 5000) {
            EXPECT_TRUE(input->layout().wav_header == std::vector<uint8_t>(wav.begin(), wav.begin() + header));
            // The junk chunk takes 8 bytes of header, 3 of content and one of padding, since
            // chunks are filled up to an even length.
            EXPECT_TRUE(drained.terminating == std::vector<uint8_t>(wav.end() - 12, wav.end()));
            EXPECT_EQ(input->layout().notice, "");
        } else {
            // Chunks of another length of audio would restore a lying header.
            EXPECT_TRUE(input->layout().wav_header.empty());
            EXPECT_TRUE(drained.terminating.empty());
            EXPECT_NE(input->layout().notice.find("do not describe its audio: not stored"), std::string::npos);
        }
    }
}

// Some of these inputs fail at opening and some only while being read, so the message is looked
// for in whichever error came.
TEST(FlacInput, RefusesWhatItCannotStoreAndWhatIsDamaged) {
    const noxa_fixture::Pcm pcm = music(2, 16, 20000);
    const std::vector<uint8_t> good = FlacFile().build(pcm);
    std::vector<uint8_t> frame_damaged = good;
    // The middle of the file lies well behind the metadata, so the changed bit hits an audio
    // frame.
    frame_damaged[good.size() / 2] ^= 0x10;
    // STREAMINFO's 36-bit sample count at its top: past what a file counts.
    std::vector<uint8_t> too_long = good;
    // Behind the 4-byte marker and the 4-byte block header, byte 13 of STREAMINFO holds the top 4
    // bits of the sample count in its low half. Setting them gives at least 15 * 2^32 samples.
    too_long[4 + 4 + 13] |= 0x0F;
    std::vector<uint8_t> digest_damaged = good;
    // The MD5 starts at byte 18 of STREAMINFO. The frames stay intact, so this shows only when the
    // decoded audio is compared with the stored digest.
    digest_damaged[4 + 4 + 18 + 5] ^= 0x01;  // a byte of the STREAMINFO MD5
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"20-bit samples", FlacFile().build(music(2, 24, 1000), 20), "20-bit samples; the format holds"},
        {"a damaged frame", frame_damaged, "it is damaged: "},
        {"too long", too_long, "larger than the format can hold"},
        {"a damaged digest", digest_damaged, "does not match the MD5 its stream info stores"},
        {"not FLAC", {'f', 'L', 'a', 'C', 1, 2, 3}, "is not a FLAC stream that can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto input = open_flac(c.bytes, &error);
        // Reading to the end is needed for damage that opening cannot see; a refused input has
        // already filled in error.
        if (input) error = noxa_tool_test::drain(*input).error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
#endif
