// Real files written again: every intact file of the current generation,
// decoded and encoded at its own level, gives back its frames byte for byte,
// and, re-encoded from itself with its stored header, terminating bytes and
// tags, the whole file from its magic on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/info_key.h"
#include "encode/memory_sink.h"
#include "support/corpus.h"
#include "support/frame_test_support.h"

namespace noxa_test {
namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// The magic of a current-generation file, behind any ID3v2 tag.
size_t find_magic(const std::vector<uint8_t>& b) {
    for (size_t i = 0; i + 6 <= b.size(); ++i) {
        if (b[i] == 'M' && b[i + 1] == 'A' && b[i + 2] == 'C' && b[i + 3] == ' ' &&
            (b[i + 4] | (b[i + 5] << 8)) >= 3980) {
            return i;
        }
    }
    return b.size();
}

// The parts of a current-generation file, from its descriptor's lengths.
struct FileParts {
    std::vector<uint8_t> from_magic;  // the whole file from the magic on
    std::vector<uint8_t> stored_header;
    std::vector<uint8_t> frames;
    std::vector<uint8_t> terminating;
    std::vector<uint8_t> trailer;  // tags behind the audio
    size_t frames_at = 0;          // offset of the frames from the magic
};

std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t at, size_t count) {
    return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at),
                                b.begin() + static_cast<std::ptrdiff_t>(at + count));
}

FileParts split_file(const std::vector<uint8_t>& file, size_t magic) {
    FileParts p;
    p.from_magic = slice(file, magic, file.size() - magic);
    const std::vector<uint8_t>& b = p.from_magic;
    const uint32_t descriptor = le32(b, 8), header = le32(b, 12), table = le32(b, 16), stored = le32(b, 20);
    const uint64_t frame_bytes = le32(b, 24) | (uint64_t{le32(b, 28)} << 32);
    const uint32_t terminating = le32(b, 32);
    const size_t stored_at = size_t{descriptor} + header + table;
    p.stored_header = slice(b, stored_at, stored);
    p.frames_at = stored_at + stored;
    p.frames = slice(b, p.frames_at, static_cast<size_t>(frame_bytes));
    const size_t terminating_at = p.frames_at + static_cast<size_t>(frame_bytes);
    p.terminating = slice(b, terminating_at, terminating);
    p.trailer = slice(b, terminating_at + terminating, b.size() - terminating_at - terminating);
    return p;
}

// Where two byte strings first differ, as text for a failure message.
std::string first_difference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual) {
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    if (i == expected.size() && i == actual.size()) return "identical";
    return "first difference at byte " + std::to_string(i) + " of " + std::to_string(expected.size()) + " (ours " +
           std::to_string(actual.size()) + ")";
}

struct ConformanceCase {
    const char* file;
    // Written from a pipe: its seek table was reserved for 2^31 bytes of
    // PCM, which a file of known length does not repeat; its frames do.
    bool pipe_table;
};

const ConformanceCase kCases[] = {
    {"mac-399.ape", true},
    {"mac-399-id3v2.ape", true},
    {"mac-399-tagged.ape", true},
    {"mac-399-tiny.ape", false},
    {"level5000-stereo.ape", false},
    {"large-apev2-tag.ape", false},
    {"sample-4frames.ape", false},
    {"short-stereo.ape", false},
    {"stored-wav-header-768.ape", false},
    {"terminating-290.ape", false},
    {"id3v2-31-48k.ape", false},
    {"id3v2-1055-48k.ape", false},
    {"level5000-mono-44-blocks.ape", false},
    {"mono-8bit.ape", false},
    {"mono-terminating-5826.ape", false},
    {"mono-level3000.ape", true},
};

TEST(CorpusConformance, IntactFilesAreWrittenAgainByteForByte) {
    NOXA_REQUIRE_CORPUS();
    for (const ConformanceCase& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = read_file(corpus_path(c.file));
        auto opened = open_frame_decoder(file);
        ASSERT_NE(opened->decoder, nullptr);
        noxa_ape::FrameDecoder& decoder = *opened->decoder;
        const DecodeResult decoded = decode_to_end(decoder);
        ASSERT_FALSE(decoded.saw_damage_code);
        ASSERT_TRUE(opened->frames.damaged.empty());
        const FileParts real = split_file(file, find_magic(file));

        noxa_ape::EncodeSettings settings;
        settings.format.sample_rate = static_cast<int32_t>(decoder.get_info(noxa_ape::SampleRate));
        settings.format.channels = static_cast<int32_t>(decoder.get_info(noxa_ape::Channels));
        settings.format.bits_per_sample = static_cast<int32_t>(decoder.get_info(noxa_ape::BitsPerSample));
        settings.level = static_cast<int32_t>(decoder.get_info(noxa_ape::CompressionLevel));
        settings.total_blocks = decoded.blocks;
        settings.wav_header = real.stored_header;
        noxa_ape::MemorySink sink;
        noxa_ape::EncodeStatus status = noxa_ape::EncodeStatus::ok;
        auto encoder = noxa_ape::FileEncoder::create(settings, sink, &status);
        ASSERT_NE(encoder, nullptr) << noxa_ape::encode_status_text(status);
        ASSERT_EQ(encoder->write(decoded.pcm.data(), static_cast<size_t>(decoded.blocks)), noxa_ape::EncodeStatus::ok);
        ASSERT_EQ(
            encoder->finish(real.terminating.data(), real.terminating.size(), real.trailer.data(), real.trailer.size()),
            noxa_ape::EncodeStatus::ok);

        const FileParts ours = split_file(sink.bytes, 0);
        EXPECT_EQ(ours.frames, real.frames) << first_difference(real.frames, ours.frames);
        if (!c.pipe_table) {
            EXPECT_EQ(sink.bytes, real.from_magic) << first_difference(real.from_magic, sink.bytes);
        } else {
            EXPECT_EQ(ours.terminating, real.terminating);
            EXPECT_EQ(ours.trailer, real.trailer);
        }
    }
}

}  // namespace
}  // namespace noxa_test
