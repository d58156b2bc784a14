// Real files of version 3930 and later: decoding each frame's residuals and
// finishing it must leave the reader exactly where the seek table says the
// next frame starts, including the two-byte overlap up to 3950.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "entropy/range_bit_reader.h"
#include "support/corpus.h"

namespace {

using namespace noxa_ape;

// Files whose frame data is missing (cut or stripped): their frames cannot
// meet the seek table.
const char* const kWithoutFrameData[] = {"audio-stripped.ape", "level1000-prefix.ape"};

bool has_frame_data(const std::string& name) {
    for (const char* missing : kWithoutFrameData) {
        if (name == missing) return false;
    }
    return true;
}

// Positions a reader at a frame the way the frame decoder does.
void position_at(BitReader& reader, InfoSource& info, int64_t frame) {
    const int64_t offset = info.get_info(FrameByteOffset, frame);
    const int64_t first = info.get_info(FrameByteOffset, 0);
    const int64_t r = ((offset - first) % 4 + 4) % 4;
    reader.fill_at(int32_t(offset - r), int32_t(8 * r));
}

TEST(RangeCorpus, FrameEndsMeetTheSeekTable) {
    NOXA_REQUIRE_CORPUS();
    int files = 0;
    for (const auto& row : noxa_test::corpus_manifest()) {
        const std::string name = row.at("file");
        if (noxa_test::manifest_int(row, "version") < 3930 || !has_frame_data(name)) continue;
        const auto bytes = noxa_test::read_file(noxa_test::corpus_path(name));
        MemorySource source(bytes.data(), bytes.size());
        int32_t error = 0;
        FileInfo info(error, &source);
        if (error != 0) continue;
        const int64_t frames = info.get_info(TotalFrames);
        const int32_t version = int32_t(info.get_info(FileVersion));
        if (frames < 2 || version != noxa_test::manifest_int(row, "version")) continue;
        SCOPED_TRACE(name);
        ++files;

        auto reader = create_bit_reader(info, version);
        auto check = create_bit_reader(info, version);
        ASSERT_TRUE(reader && check);
        auto& range = static_cast<RangeBitReader&>(*reader);
        const bool stereo = info.get_info(Channels) == 2;
        position_at(range, info, 0);
        for (int64_t f = 0; f + 1 < frames; ++f) {
            const uint32_t word = range.decode_typed(0, 0);
            const uint32_t flags = (word & 0x80000000u) ? range.decode_typed(0, 0) : 0u;
            KState x, y;
            range.reset_state(x);
            range.reset_state(y);
            range.start_frame();
            const int64_t blocks = info.get_info(FrameBlocks, f);
            const int64_t per_block = (stereo && (flags & 3) == 3) ? 0 : (stereo && !(flags & 4)) ? 2 : 1;
            // Two residuals a block: Y first from 3950 on, X first before.
            const bool y_first = version >= 3950;
            for (int64_t i = 0; i < blocks * per_block; ++i) {
                const bool second = per_block == 2 && (i % 2 == 1);
                range.decode_residual(per_block == 2 && (second != y_first) ? y : x);
            }
            range.finish_frame();
            // The next frame's check word, reached by continuing and through
            // the seek table, must be the same 32 bits at the same place.
            position_at(*check, info, f + 1);
            const uint32_t expected = check->decode_typed(0, 0);
            RangeBitReader& r = range;
            const uint32_t at = r.bit_index();
            ASSERT_EQ(r.decode_typed(0, 0), expected) << "frame " << f + 1;
            ASSERT_EQ(r.bit_index() - at, 32u);
            // Back to the frame start for the next round.
            position_at(range, info, f + 1);
        }
    }
    EXPECT_GT(files, 3);
}

}  // namespace
