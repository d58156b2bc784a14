// The encoder's other inputs: raw PCM (sizes, shapes, a pipe that ends in
// the middle of a block), files of this format (any version, their stored
// header, trailing bytes and tags carried, damage refused), and the choice
// of reader by the input's first bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "container/memory_source.h"
#include "fixture/ape_tag_writer.h"
#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "input/ape_input.h"
#include "input/encode_input.h"
#include "input/raw_input.h"
#include "input_file.h"
#include "pcm_input_drain.h"
#include "support/corpus.h"
#include "support/tool_command.h"
#include "verify/stored_digest.h"

namespace {

using noxa_tool::PcmInput;

using noxa_tool_test::drain;

// Parameters are 64 bits wide so that the case with a rate of 1 << 32 reaches the shape whole
// instead of wrapping to 0 at the call.
noxa_tool::RawShape raw_shape(int64_t rate, int64_t channels, int64_t bits) {
    noxa_tool::RawShape shape;
    shape.sample_rate = rate;
    shape.channels = channels;
    shape.bits_per_sample = bits;
    return shape;
}

// Refused cases must fail at opening; taken ones must give their bytes back unchanged. The refused
// shapes all come with whole blocks, such as 4800 bytes for six channels of 16 bits, which is 400
// blocks of 12. Only the shape can be the reason there, not the size.
TEST(RawInput, TakesWholeBlocksOfAShapeTheFormatHolds) {
    struct Case {
        const char* name;
        size_t bytes;
        noxa_tool::RawShape shape;
        const char* refusal;  // null: taken
    } cases[] = {
        {"stereo 16-bit", 4000, raw_shape(44100, 2, 16), nullptr},
        {"mono 24-bit", 3000, raw_shape(96000, 1, 24), nullptr},
        {"mono 8-bit, odd", 1001, raw_shape(8000, 1, 8), nullptr},
        {"half a block left over", 4002, raw_shape(44100, 2, 16), "are not a whole number of blocks of 4 bytes"},
        {"empty", 0, raw_shape(44100, 2, 16), "is empty"},
        {"32-bit", 4000, raw_shape(44100, 2, 32), "32-bit samples"},
        {"six channels", 4800, raw_shape(44100, 6, 16), "6 channels"},
        {"a rate beyond 32 bits", 4000, raw_shape(int64_t{1} << 32, 2, 16), "a sample rate of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.bytes);
        // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so samples that
        // are swapped, shifted or dropped fail the comparison.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        std::string error;
        const auto input = noxa_tool::open_raw_input(std::make_unique<noxa_ape::MemorySource>(bytes), c.shape, &error);
        if (c.refusal != nullptr) {
            EXPECT_FALSE(input);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(input) << error;
        // Stereo 16-bit has blocks of 4 bytes, so 4000 bytes are 1000 blocks; mono 8-bit has
        // blocks of one byte, so the odd 1001 is still whole.
        EXPECT_EQ(input->layout().total_blocks, int64_t(c.bytes) / input->layout().format.block_align());
        EXPECT_TRUE(input->layout().wav_header.empty());
        const noxa_tool_test::Drained drained = drain(*input);
        EXPECT_TRUE(drained.pcm == bytes);
        EXPECT_EQ(drained.error, "");
    }
}

// 40000 bytes are 10000 blocks of 4; 40001 leave one byte over. A pipe has no size to test
// beforehand, so opening succeeds for both and the odd byte shows only when the reader reaches the
// end.
TEST(RawInput, APipeStreamsThroughAndMustEndOnABlock) {
    for (const size_t bytes : {size_t{40000}, size_t{40001}}) {
        SCOPED_TRACE(bytes);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::vector<uint8_t> sent(bytes, 0x5A);
        // Small enough for the pipe's buffer: written before reading begins.
        ASSERT_EQ(write(ends[1], sent.data(), sent.size()), ssize_t(sent.size()));
        // The reader sees the end of the pipe only once every writing end is closed. Left open
        // here, the drain below would wait forever.
        close(ends[1]);
        std::string error;
        const auto input = noxa_tool::open_raw_stream(ends[0], raw_shape(44100, 2, 16), &error);
        ASSERT_TRUE(input) << error;
        // -1 stands for a length that is not known before the end.
        EXPECT_EQ(input->layout().total_blocks, -1);
        const noxa_tool_test::Drained drained = drain(*input);
        if (bytes % 4 == 0) {
            EXPECT_TRUE(drained.pcm == sent);
            EXPECT_EQ(drained.error, "");
        } else {
            EXPECT_NE(drained.error.find("1 bytes are left over at the end"), std::string::npos) << drained.error;
        }
        close(ends[0]);
    }
}

// A file of this format on disk, for the readers that need a file.
class ApeInputFile : public ::testing::Test {
protected:
    // gtest runs this also after an ASSERT has left the test body early, so the file does not
    // outlive a failed test.
    void TearDown() override { std::remove(path_.c_str()); }

    // Goes through a real file because open_ape_input takes a SharedFile, not a byte source as the
    // raw reader does. The path is kept in path_ for TearDown.
    std::shared_ptr<const noxa_ape::SharedFile> file_of(const std::vector<uint8_t>& bytes) {
        path_ = noxa_test::temp_path("ape-input.ape");
        FILE* out = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        // Closing flushes what stdio still buffers; opening the path before this could find a
        // shorter file.
        std::fclose(out);
        return noxa_tool::open_input(path_).file;
    }

    std::string path_;
};

// The same PCM is written under three format versions, and the reader must give the same layout,
// samples and trailing bytes for each.
TEST_F(ApeInputFile, AnyVersionGivesItsPcmHeaderTrailingBytesAndTags) {
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, 2, 16, 44100, 20000);
    const std::vector<uint8_t> tag = noxa_fixture::ape_tag_bytes({{"Title", "Old"}, {"Artist", "Someone"}});
    for (const int32_t version : {3990, 3950, 3800}) {
        SCOPED_TRACE(version);
        noxa_fixture::FileOptions options;
        options.version = version;
        options.level = 3000;
        options.terminating = {1, 2, 3, 4, 5};
        noxa_fixture::WrittenFile written = noxa_fixture::write_file(pcm, options);
        std::vector<uint8_t> bytes = written.bytes;
        // The tag goes behind the finished file, so the reader has to tell the five terminating
        // bytes from the tag that follows them.
        bytes.insert(bytes.end(), tag.begin(), tag.end());
        std::string error;
        const auto input = noxa_tool::open_ape_input(file_of(bytes), 2, &error);
        ASSERT_TRUE(input) << error;
        const noxa_tool::InputLayout& layout = input->layout();
        EXPECT_EQ(layout.total_blocks, 20000);
        EXPECT_EQ(layout.wav_header.size(), 44u);
        // The tag is carried twice: as its raw bytes, compared here, and as parsed items, compared
        // below.
        EXPECT_TRUE(layout.tag_bytes == tag);
        // An ASSERT, since tags[1] is read next and would be out of range in a shorter list.
        ASSERT_EQ(layout.tags.size(), 2u);
        EXPECT_EQ(layout.tags[1].key, "Artist");
        EXPECT_EQ(std::string(layout.tags[1].value.begin(), layout.tags[1].value.end()), "Someone");
        const noxa_tool_test::Drained drained = drain(*input);
        EXPECT_EQ(drained.error, "");
        EXPECT_TRUE(drained.pcm == pcm.bytes);
        EXPECT_TRUE(drained.terminating == options.terminating);
    }
}

// Each kind of damage must end in an error that names it, whether opening or draining is what
// finds it.
TEST_F(ApeInputFile, ADamagedInputIsRefusedNamingWhat) {
    // Three full frames of 9216 blocks each, so a single one can be damaged between or beside good
    // ones.
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Noise, 1, 16, 44100, 3 * 9216);
    noxa_fixture::FileOptions options;
    options.blocks_per_frame = 9216;
    options.terminating = {9, 9, 9, 9};
    const noxa_fixture::WrittenFile written = noxa_fixture::write_file(pcm, options);
    std::vector<uint8_t> terminating_flipped = written.bytes;
    // The digest has to be stored before the byte is flipped. Stamped afterwards it would cover
    // the flipped byte and match.
    ASSERT_TRUE(noxa_ape::stamp_stored_digest(terminating_flipped));
    // No tag is appended in this test, so the last byte belongs to the terminating data: 9 becomes
    // 8.
    terminating_flipped.back() ^= 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"a damaged frame", noxa_fixture::flip_frame_bytes(written, 1), "frame 1 is damaged"},
        // Every frame passes; the digest catches what they do not cover.
        {"damaged trailing bytes", terminating_flipped, "its stored MD5 does not match its bytes"},
        {"cut short", noxa_fixture::truncate_file(written.bytes, written.bytes.size() - 2), "it was cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto input = noxa_tool::open_ape_input(file_of(c.bytes), 1, &error);
        // An input that opens is read to its end and the drain's error replaces the opening's; one
        // that does not open leaves its reason in error already.
        if (input) error = drain(*input).error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(InputKind, TheFirstBytesChooseTheReader) {
    auto kind = [](const std::string& text) {
        noxa_ape::MemorySource source(std::vector<uint8_t>(text.begin(), text.end()));
        return noxa_tool::input_kind(&source);
    };
    using noxa_tool::InputKind;
    using namespace std::string_literals;
    // An ID3v2 header of 10 bytes whose size field says 5, then those 5 bytes, so what follows the
    // tag starts at byte 15. The s suffix keeps the zero bytes, which would otherwise end the
    // string.
    const std::string id3 = "ID3\x04\0\0\0\0\0\x05xxxxx"s;
    EXPECT_EQ(kind(""), InputKind::kEmpty);
    EXPECT_EQ(kind("RIFF\x10\0\0\0WAVEfmt "s), InputKind::kWav);
    EXPECT_EQ(kind("RF64\xff\xff\xff\xffWAVEds64"s), InputKind::kWav);
    EXPECT_EQ(kind("fLaC\0\0\0\x22"s), InputKind::kFlac);
    EXPECT_EQ(kind(id3 + "fLaC\0\0\0\x22"s), InputKind::kFlac);
    // The two bytes behind the marker are 0x0F96 in little-endian order, version 3990.
    EXPECT_EQ(kind("MAC \x96\x0f"s + std::string(60, '\0')), InputKind::kApe);
    // RIFF alone does not make a WAV file: the form type at byte 8 has to be WAVE too.
    EXPECT_EQ(kind("RIFF\x10\0\0\0AVI LIST"s), InputKind::kUnknown);
    EXPECT_EQ(kind("OggS\0\x02"s), InputKind::kUnknown);
}

}  // namespace
