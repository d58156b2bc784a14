// The frame decoder over the real files of the corpus: intact files decode
// with every frame passing its check, truncated files give exactly the
// listed damaged frames, and files holding the same audio give the same PCM.
#include <gtest/gtest.h>

#include <numeric>

#include "container/info_key.h"
#include "container/result_code.h"
#include "support/corpus.h"
#include "support/frame_test_support.h"

namespace noxa_test {
namespace {

using noxa_ape::FrameDecoder;

const ManifestRow* manifest_row(const std::string& name) {
    static const std::vector<ManifestRow> rows = corpus_manifest();
    for (const auto& row : rows) {
        if (row.at("file") == name) return &row;
    }
    return nullptr;
}

std::unique_ptr<OpenedFile> open_corpus(const std::string& name, int32_t start = -1, int32_t finish = -1) {
    return open_frame_decoder(read_file(corpus_path(name)), start, finish);
}

std::vector<int32_t> frames_up_to(int32_t count) {
    std::vector<int32_t> frames(static_cast<size_t>(count));
    std::iota(frames.begin(), frames.end(), 0);
    return frames;
}

struct CorpusCase {
    std::string file;
    std::vector<int32_t> damaged;  // frames listed as damaged by the corpus README
};

std::vector<CorpusCase> corpus_cases() {
    return {
        {"mac-399.ape", {}},
        {"mac-399-id3v2.ape", {}},
        {"mac-399-tagged.ape", {}},
        {"mac-399-tiny.ape", {}},
        {"level5000-stereo.ape", {}},
        {"large-apev2-tag.ape", {}},
        {"sample-4frames.ape", {}},
        {"short-stereo.ape", {}},
        {"stored-wav-header-768.ape", {}},
        {"terminating-290.ape", {}},
        {"id3v2-31-48k.ape", {}},
        {"id3v2-1055-48k.ape", {}},
        {"level5000-mono-44-blocks.ape", {}},
        {"mono-8bit.ape", {}},
        {"mono-terminating-5826.ape", {}},
        {"mono-level3000.ape", {}},
        {"version-3940.ape", {}},
        {"frames-missing.ape", {}},
        {"last-frame-cut.ape", {3}},
        {"audio-stripped.ape", {0, 1}},
        {"level1000-prefix.ape", frames_up_to(61)},
        // Listed as damaged, but its 16 bytes of frame data are a complete
        // silent frame: frame flags 7 (both channels silent) and a check value
        // of 0x338D1113, the CRC-32 of 162,496 zero blocks shifted right by
        // one. It decodes cleanly.
        {"mac-396-header-only.ape", {}},
    };
}

TEST(FrameCorpus, EveryFileGivesItsListedOutcome) {
    NOXA_REQUIRE_CORPUS();
    for (const auto& c : corpus_cases()) {
        SCOPED_TRACE(c.file);
        const ManifestRow* row = manifest_row(c.file);
        ASSERT_NE(row, nullptr);
        auto file = open_corpus(c.file);
        ASSERT_NE(file->decoder, nullptr) << "error " << file->error;
        FrameDecoder& decoder = *file->decoder;
        const int64_t total = manifest_int(*row, "total_blocks");
        const int64_t frames = manifest_int(*row, "total_frames");
        EXPECT_EQ(decoder.get_info(noxa_ape::DecoderTotalBlocks), total);

        const DecodeResult result = decode_to_end(decoder);
        EXPECT_EQ(result.blocks, total);
        EXPECT_EQ(result.other_code, 0);
        EXPECT_EQ(file->frames.damaged, c.damaged);
        EXPECT_EQ(file->frames.checked, frames);
        EXPECT_EQ(result.saw_damage_code, !c.damaged.empty());
        EXPECT_EQ(decoder.get_info(noxa_ape::DecoderBlock), total);
        EXPECT_EQ(decoder.get_info(noxa_ape::DecoderFrame), frames);

        // Damaged frames are delivered as silence of their full length.
        const int64_t bpf = manifest_int(*row, "blocks_per_frame");
        const int64_t align = decoder.get_info(noxa_ape::BlockAlign);
        const uint8_t silence = decoder.get_info(noxa_ape::BitsPerSample) == 8 ? 0x7F : 0x00;
        for (int32_t frame : c.damaged) {
            const int64_t first = frame * bpf * align;
            const int64_t last = std::min<int64_t>((frame + 1) * bpf, total) * align;
            bool all_silent = true;
            for (int64_t i = first; i < last && all_silent; ++i) all_silent = result.pcm[i] == silence;
            EXPECT_TRUE(all_silent) << "frame " << frame;
        }
    }
}

TEST(FrameCorpus, FilesOfTheSameAudioGiveIdenticalPcm) {
    NOXA_REQUIRE_CORPUS();
    const std::vector<std::vector<std::string>> groups = {
        {"mac-399.ape", "mac-399-id3v2.ape", "mac-399-tagged.ape"},
        {"id3v2-31-48k.ape", "id3v2-1055-48k.ape"},
    };
    for (const auto& group : groups) {
        auto first = open_corpus(group[0]);
        ASSERT_NE(first->decoder, nullptr);
        const DecodeResult reference = decode_to_end(*first->decoder);
        ASSERT_FALSE(reference.pcm.empty());
        for (size_t i = 1; i < group.size(); ++i) {
            SCOPED_TRACE(group[i]);
            auto other = open_corpus(group[i]);
            ASSERT_NE(other->decoder, nullptr);
            EXPECT_TRUE(decode_to_end(*other->decoder).pcm == reference.pcm);
        }
    }
}

// A seek table cut off by the end of the file: the file information either
// refuses it or reads the missing entries as zero; in the latter case the
// two frames come out damaged and the full length is still delivered.
TEST(FrameCorpus, FileCutInsideItsSeekTableIsRefusedOrDamaged) {
    NOXA_REQUIRE_CORPUS();
    auto file = open_corpus("mono-level3000-first-8k.ape");
    if (file->decoder == nullptr) {
        EXPECT_EQ(file->error, noxa_ape::kUnparsableFile);
        return;
    }
    const DecodeResult result = decode_to_end(*file->decoder);
    EXPECT_EQ(result.blocks, 121308);
    EXPECT_EQ(file->frames.damaged, (std::vector<int32_t>{0, 1}));
}

// version-3940.ape is most likely terminating-290.ape's recording made by an
// older encoder (same block count and terminating bytes).
TEST(FrameCorpus, CompareVersion3940WithItsLikelyTwin) {
    NOXA_REQUIRE_CORPUS();
    auto older = open_corpus("version-3940.ape");
    auto newer = open_corpus("terminating-290.ape");
    ASSERT_NE(older->decoder, nullptr);
    ASSERT_NE(newer->decoder, nullptr);
    const DecodeResult a = decode_to_end(*older->decoder);
    const DecodeResult b = decode_to_end(*newer->decoder);
    ASSERT_EQ(a.pcm.size(), b.pcm.size());
    // They are: the 3930 predictor path and the 3950 one give the same audio.
    EXPECT_TRUE(a.pcm == b.pcm);
}

}  // namespace
}  // namespace noxa_test
