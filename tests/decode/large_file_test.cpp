// Files past 2 GiB, up to the 4 GiB behind the stream's start that the seek
// table can address, without any file of that size: the writer leaves a gap
// in front of the frames and GappedSource presents it, so every position is
// real while only the few frames are stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "decode/frame_decoder.h"
#include "fixture/file_writer.h"
#include "fixture/gapped_source.h"
#include "fixture/large_layouts.h"

namespace noxa_fixture {
// Failure messages name the layout instead of dumping its bytes.
void PrintTo(const LargeLayout& layout, std::ostream* out) { *out << layout.name; }
}  // namespace noxa_fixture

namespace {

using namespace noxa_ape;
using noxa_fixture::GappedSource;
using noxa_fixture::WrittenFile;
using Layout = noxa_fixture::LargeLayout;
using noxa_fixture::frame_position;

struct DamageCounter final : FrameListener {
    int32_t checked = 0;
    int32_t damaged = 0;
    void frame_checked(int32_t, bool is_damaged) override {
        ++checked;
        damaged += is_damaged ? 1 : 0;
    }
};

// While looking for the stream's start behind a tag, opening reads ahead
// one chunk, which can reach past the headers into the gap; those bytes
// decide nothing (the magic is found at the tag's end).
constexpr uint64_t kOpenReadAhead = 4096;

// Everything a decoder needs over one gapped file.
struct Opened {
    explicit Opened(const WrittenFile& file) : source(file) {
        decoder = open_decoder(&source, &error);
        if (auto* frames = dynamic_cast<FrameDecoder*>(decoder.get())) frames->set_frame_listener(&damage);
        gap_read_at_open = source.gap_bytes_read();
    }
    // Frames are found through the seek table alone: nothing after opening
    // reads inside the gap.
    bool gap_untouched_since_open() const {
        return gap_read_at_open <= kOpenReadAhead && source.gap_bytes_read() == gap_read_at_open;
    }
    GappedSource source;
    int32_t error = 0;
    std::unique_ptr<ApeDecoder> decoder;
    DamageCounter damage;
    uint64_t gap_read_at_open = 0;
};

// Reads up to blocks blocks from the decoder's position; stops at the end.
std::vector<uint8_t> read_blocks(ApeDecoder& decoder, int32_t block_align, int64_t blocks, bool* failed) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> chunk(size_t(4096) * size_t(block_align));
    while (blocks > 0) {
        int32_t got = 0;
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(blocks, 4096));
        if (decoder.get_data(chunk.data(), want, &got) != 0) *failed = true;
        if (got <= 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + ptrdiff_t(got) * block_align);
        blocks -= got;
    }
    return out;
}

class LargeFile : public ::testing::TestWithParam<Layout> {};

TEST_P(LargeFile, KeysAreThoseOfTheWholeFile) {
    const WrittenFile file = noxa_fixture::write_large_layout(GetParam());
    ASSERT_GT(file.file_size(), (uint64_t{1} << 29));
    Opened o(file);
    ASSERT_EQ(o.error, 0);
    ASSERT_TRUE(o.decoder);
    ApeDecoder& d = *o.decoder;

    const int64_t size = static_cast<int64_t>(file.file_size());
    const int64_t pcm_bytes = static_cast<int64_t>(file.pcm.bytes.size());
    const int64_t length_ms = static_cast<int64_t>(file.pcm.blocks() * 1000.0 / file.pcm.sample_rate);
    EXPECT_EQ(d.get_info(CompressedBytes), size);
    EXPECT_EQ(d.get_info(TotalBlocks), file.pcm.blocks());
    EXPECT_EQ(d.get_info(PcmDataBytes), pcm_bytes);
    EXPECT_EQ(d.get_info(PcmFileBytes),
              d.get_info(WavHeaderBytes) + pcm_bytes + int64_t(file.options.terminating.size()));
    EXPECT_EQ(d.get_info(LengthMs), length_ms);
    EXPECT_EQ(d.get_info(AverageBitrate), static_cast<int64_t>(size * 8.0 / length_ms));
    EXPECT_GT(d.get_info(AverageBitrate), 0);
    EXPECT_EQ(d.get_info(TerminatingBytes), int64_t(file.options.terminating.size()));

    // Every frame where the writer put it, found through its 32-bit entry
    // plus the stream's offset.
    const int32_t frames = file.total_frames();
    for (int32_t f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        const int64_t at = static_cast<int64_t>(frame_position(file, f));
        EXPECT_EQ(file.frames[size_t(f)].seek_entry, static_cast<uint32_t>(at - file.stream_offset));
        EXPECT_EQ(d.get_info(FrameByteOffset, f), at);
        const int64_t next = f + 1 < frames ? static_cast<int64_t>(frame_position(file, f + 1))
                                            : size - int64_t(file.options.terminating.size());
        EXPECT_EQ(d.get_info(FrameBytes, f), next - at);
        EXPECT_GT(d.get_info(FrameBitrate, f), 0);
    }
    EXPECT_TRUE(o.gap_untouched_since_open());
}

TEST_P(LargeFile, DecodesWholeAndSeeksToAnyFrame) {
    const WrittenFile file = noxa_fixture::write_large_layout(GetParam());
    Opened o(file);
    ASSERT_TRUE(o.decoder) << o.error;
    ApeDecoder& d = *o.decoder;
    const int32_t align = file.pcm.block_align();
    const std::vector<uint8_t>& pcm = file.pcm.bytes;

    bool failed = false;
    const std::vector<uint8_t> whole = read_blocks(d, align, file.pcm.blocks() + 10, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(o.damage.damaged, 0);
    EXPECT_TRUE(whole == pcm);

    // The first frame, a block inside a middle frame, the start of the last
    // frame and the very last block; each read runs across the next frame.
    const int32_t frames = file.total_frames();
    const int32_t bpf = file.blocks_per_frame;
    const int32_t targets[] = {0, (frames / 2) * bpf + bpf / 3, (frames - 1) * bpf, file.pcm.blocks() - 1};
    for (int32_t target : targets) {
        SCOPED_TRACE(target);
        ASSERT_EQ(d.seek(target), 0);
        EXPECT_EQ(d.get_info(DecoderBlock), target);
        const std::vector<uint8_t> got = read_blocks(d, align, bpf + 100, &failed);
        const size_t from = size_t(target) * size_t(align);
        const size_t expected = std::min(pcm.size() - from, size_t(bpf + 100) * size_t(align));
        ASSERT_EQ(got.size(), expected);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), pcm.begin() + ptrdiff_t(from)));
    }
    EXPECT_FALSE(failed);
    EXPECT_EQ(o.damage.damaged, 0);
    EXPECT_TRUE(o.gap_untouched_since_open());
}

INSTANTIATE_TEST_SUITE_P(PastTwoGiB, LargeFile, ::testing::ValuesIn(noxa_fixture::accepted_large_layouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// Compressed data reaching further than the table can address: its last
// entries have wrapped (or would, a byte further on), and the file is
// refused instead of decoded from the wrong bytes.
TEST(LargeFileRefused, CompressedDataPastTheTablesReach) {
    for (const Layout& layout : noxa_fixture::refused_large_layouts()) {
        SCOPED_TRACE(layout.name);
        const WrittenFile file = noxa_fixture::write_large_layout(layout);
        // The writer stores the low 32 bits of the true offset, as the
        // format's table can hold nothing else.
        const int32_t last = file.total_frames() - 1;
        EXPECT_EQ(file.frames[size_t(last)].seek_entry,
                  static_cast<uint32_t>(frame_position(file, last) - file.stream_offset));
        GappedSource source(file);
        int32_t error = 0;
        FileInfo info(error, &source);
        EXPECT_EQ(error, kUnparsableFile);
        EXPECT_TRUE(info.too_large());
        EXPECT_EQ(info.get_info(FileVersion), -1);
        EXPECT_EQ(open_decoder(&source, &error), nullptr);
        EXPECT_EQ(error, kUnparsableFile);
        EXPECT_LE(source.gap_bytes_read(), 2 * kOpenReadAhead);
    }
}

}  // namespace
