// FLAC's comments and pictures as APE items, and the WAV chunks flac kept as
// the stored header and terminating data: the rules, without libFLAC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/flac_metadata.h"
#include "wave_file_builder.h"

namespace {

// Hands FLAC comments and pictures to a FlacTagCollector, then compares the APE entries it
// gathered, in order, and the text it keeps about what it left out. A collector gathers over a
// whole test, so later input meets what earlier calls added. The last test passes a WAV file's
// non-audio chunks to assemble_foreign_wave and checks the header and terminating bytes it
// returns, or the problem it names. Values are compared by length, since they can hold NUL bytes.
std::string text_of(const noxa_ape::ApeTagEntry& entry) { return std::string(entry.value.begin(), entry.value.end()); }

// Fifteen comments give ten entries: the three artists share one item whatever the case of their
// key, and three comments are refused. Entries keep the order in which their keys first appeared.
TEST(FlacTags, CommentsTakeTheKeysApeTagsUse) {
    noxa_tool::FlacTagCollector tags;
    for (const char* comment :
         {"TITLE=Song", "artist=One", "ALBUM=Record", "DATE=1999", "TRACKNUMBER=3", "GENRE=Jazz", "COMMENT=Live",
          "CUESHEET=FILE \"a.wav\" WAVE", "REPLAYGAIN_TRACK_GAIN=-6 dB", "ARTIST=Two", "Artist=Three", "=nameless",
          "X=too short a key", "TAG=reserved", "MOOD=caf\xe9"}) {
        tags.add_comment(comment);
    }
    struct Expected {
        const char* key;
        // A std::string with an explicit length, because the joined artists contain NULs: 3 + 1 +
        // 3 + 1 + 5 = 13 bytes.
        std::string value;
    };
    const Expected expected[] = {
        {"Title", "Song"},
        {"Artist", std::string("One\0Two\0Three", 13)},
        {"Album", "Record"},
        {"Year", "1999"},
        {"Track", "3"},
        {"Genre", "Jazz"},
        {"Comment", "Live"},
        {"Cuesheet", "FILE \"a.wav\" WAVE"},
        {"REPLAYGAIN_TRACK_GAIN", "-6 dB"},
        // Not UTF-8: read as the Windows code page.
        {"MOOD", "caf\xc3\xa9"},
    };
    // Stops the test on a wrong count, as the loop uses the same index for both lists.
    ASSERT_EQ(tags.entries().size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < tags.entries().size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(tags.entries()[i].key, expected[i].key);
        EXPECT_EQ(text_of(tags.entries()[i]), expected[i].value);
    }
    for (const char* skipped : {"a comment without a name", "the comment X", "the comment TAG"}) {
        EXPECT_NE(tags.skipped().find(skipped), std::string::npos) << tags.skipped();
    }
}

TEST(FlacTags, TheFrontAndBackCoversBecomeCoverItems) {
    noxa_tool::FlacTagCollector tags;
    const std::vector<uint8_t> front = {0xFF, 0xD8, 0xFF, 0xE0};
    const std::vector<uint8_t> back = {0x89, 'P', 'N', 'G'};
    tags.add_picture(6, "image/jpeg", {1, 2, 3});  // a media picture
    tags.add_picture(3, "image/jpeg", front);
    tags.add_picture(3, "image/png", back);  // a second front: the first stays
    tags.add_picture(4, "image/png", back);
    // Four pictures leave two entries: type 6 has no item here and the second type 3 is turned
    // away.
    ASSERT_EQ(tags.entries().size(), 2u);
    const noxa_ape::ApeTagEntry& cover = tags.entries()[0];
    EXPECT_EQ(cover.key, "Cover Art (Front)");
    EXPECT_EQ(cover.kind, noxa_ape::ApeItemKind::binary);
    const std::string name = "Cover Art (Front).jpg";
    std::vector<uint8_t> laid_out(name.begin(), name.end());
    // A cover value is a file name, a NUL and then the picture; the extension follows the MIME
    // type.
    laid_out.push_back(0);
    laid_out.insert(laid_out.end(), front.begin(), front.end());
    EXPECT_TRUE(cover.value == laid_out);
    EXPECT_EQ(tags.entries()[1].key, "Cover Art (Back)");
    // "Cover Art (Back).png" has 20 characters, so 21 bytes take in the NUL as well.
    EXPECT_EQ(std::string(tags.entries()[1].value.begin(), tags.entries()[1].value.begin() + 21),
              std::string("Cover Art (Back).png\0", 21));
    EXPECT_NE(tags.skipped().find("a picture of type 6"), std::string::npos);
    EXPECT_NE(tags.skipped().find("a second picture of type 3"), std::string::npos);
}

TEST(FlacForeignWave, TheKeptChunksBecomeHeaderAndTerminatingData) {
    noxa_tool_test::WaveFile wave;
    wave.between = {{"LIST", {'I', 'N', 'F', 'O'}}};
    wave.behind = {{"junk", {'h', 'e', 'l', 'l', 'o'}}};
    const std::vector<uint8_t> wav = wave.build();
    const size_t pcm_bytes = 4000;
    const std::vector<std::vector<uint8_t>> blocks = noxa_tool_test::flac_kept_chunks(wav);
    noxa_ape::EncodeFormat format;
    const noxa_tool::ForeignWave kept = noxa_tool::assemble_foreign_wave(blocks, format, pcm_bytes);
    EXPECT_EQ(kept.problem, "");
    // The header runs up to the first sample: 12 bytes of RIFF header, 24 of fmt chunk, 12 of LIST
    // chunk (8 + 4) and the 8-byte data chunk header.
    EXPECT_TRUE(kept.header == std::vector<uint8_t>(wav.begin(), wav.begin() + 12 + 24 + 12 + 8));
    // The junk chunk takes 14 bytes: 8 of chunk header, 5 of content and 1 pad byte to reach an
    // even length.
    EXPECT_TRUE(kept.terminating == std::vector<uint8_t>(wav.end() - 14, wav.end()));

    struct Case {
        const char* name;
        noxa_ape::EncodeFormat format;
        size_t pcm_bytes;
        std::vector<std::vector<uint8_t>> blocks;
        const char* problem;
    };
    noxa_ape::EncodeFormat mono = format;
    mono.channels = 1;
    std::vector<std::vector<uint8_t>> no_data = blocks;
    no_data.resize(3);
    std::vector<std::vector<uint8_t>> not_riff = blocks;
    not_riff[0][0] = 'X';
    const Case cases[] = {
        {"another format", mono, pcm_bytes, blocks, "describes another format"},
        {"another length", format, pcm_bytes - 4, blocks, "sizes do not describe its audio"},
        {"no data chunk", format, pcm_bytes, no_data, "not a WAV header"},
        {"not RIFF", format, pcm_bytes, not_riff, "not a WAV header"},
    };
    // Each case differs from the accepted call above in one argument, so the problem named comes
    // from that change alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const noxa_tool::ForeignWave refused = noxa_tool::assemble_foreign_wave(c.blocks, c.format, c.pcm_bytes);
        EXPECT_NE(refused.problem.find(c.problem), std::string::npos) << refused.problem;
    }
}

}  // namespace
