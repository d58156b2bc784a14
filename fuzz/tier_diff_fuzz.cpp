// Differential fuzz target: one input decoded on every kernel tier the
// processor has, from the start and again after a seek into the middle.
// Aborts when a tier's PCM, its damaged frames (with the check values their
// samples gave, since a damaged frame is delivered as silence) or where its
// stream ended differ from the scalar tier's. Damaged frames are where
// residuals reach values no encoder writes, and so where a vector kernel's
// wrap-around or saturation would part from the portable one.
//
// The mutator keeps the headers and tables of a seed that parses and changes
// the bytes behind them, so that most inputs reach the filters instead of
// stopping at a header check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "decode/decoder_factory.h"
#include "decode/frame_decoder.h"
#include "predict/kernels/filter_kernels.h"

using namespace noxa_ape;

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr int32_t kChunkBlocks = 4096;
// Work is counted in blocks weighted by what a block of the level costs
// over all the tiers, the scalar one included (measured here: levels 1000
// and 2000 alike, 3000 about twice that, 4000 four times, 5000 eight). A
// frame is decoded whole before anything is delivered, so each tier decodes
// up to a frame more than the start pass delivers, and the seek pass up to
// two frames: an input costs at most about kStartCost + 3 kMaxFrameCost +
// kSeekCost per tier, a quarter of a second here under the sanitizers.
// Longer frames put the input aside; the seeds have short ones.
constexpr int64_t kStartCost = 1 << 14;
constexpr int64_t kSeekCost = 1 << 12;
constexpr int64_t kMaxFrameCost = 1 << 14;

struct FrameCheck {
    int32_t frame;
    bool damaged;
    uint32_t check;
    bool operator==(const FrameCheck& other) const {
        return frame == other.frame && damaged == other.damaged && check == other.check;
    }
};

struct CheckRecorder final : FrameListener {
    std::vector<FrameCheck> frames;
    uint32_t last_check = 0;
    void frame_decoded(int32_t, uint32_t check) override { last_check = check; }
    void frame_checked(int32_t frame, bool damaged) override { frames.push_back({frame, damaged, last_check}); }
};

// What one pass observed.
struct Pass {
    std::vector<uint8_t> pcm;
    std::vector<FrameCheck> frames;
    int32_t seek_result = 0;
    int32_t last_result = 0;
    int64_t end_block = 0;
};

struct Decode {
    Pass start;
    Pass after_seek;
};

void drain(ApeDecoder& decoder, int64_t align, int64_t budget, Pass& pass) {
    std::vector<uint8_t> buffer(static_cast<size_t>(align) * kChunkBlocks);
    int64_t delivered = 0;
    while (delivered < budget) {
        int32_t blocks = 0;
        const auto wanted = static_cast<int32_t>(std::min<int64_t>(kChunkBlocks, budget - delivered));
        pass.last_result = decoder.get_data(buffer.data(), wanted, &blocks);
        if (blocks <= 0) break;
        pass.pcm.insert(pass.pcm.end(), buffer.begin(), buffer.begin() + blocks * align);
        delivered += blocks;
        if (pass.last_result == -1) break;
    }
    pass.end_block = decoder.get_info(DecoderBlock);
}

Decode decode_on(const uint8_t* data, size_t size, KernelTier tier, int64_t weight) {
    MemorySource source(data, size);
    int32_t error = 0;
    std::unique_ptr<ApeDecoder> decoder = open_decoder(&source, &error);
    auto* frames = dynamic_cast<FrameDecoder*>(decoder.get());
    Decode decode;
    if (frames == nullptr) return decode;
    CheckRecorder recorder;
    frames->set_frame_listener(&recorder);
    frames->set_kernel_tier(tier);
    const int64_t align = frames->get_info(BlockAlign);
    drain(*frames, align, kStartCost / weight, decode.start);
    decode.start.frames.swap(recorder.frames);
    const int64_t total = frames->get_info(DecoderTotalBlocks);
    decode.after_seek.seek_result = frames->seek(static_cast<int32_t>(total / 2));
    drain(*frames, align, kSeekCost / weight, decode.after_seek);
    decode.after_seek.frames.swap(recorder.frames);
    frames->set_frame_listener(nullptr);
    return decode;
}

// The cost of one block of the input's level, or 0 for an input that is
// not decoded: only frame decoders choose a kernel tier, and frames must
// fit the per-input time.
int64_t block_weight(const uint8_t* data, size_t size) {
    MemorySource source(data, size);
    int32_t error = 0;
    FileInfo info(error, &source);
    if (error != 0 || info.get_info(FileVersion) < 3930) return 0;
    const int64_t align = info.get_info(BlockAlign);
    if (align <= 0 || align > 64) return 0;
    const int64_t total_blocks = info.get_info(TotalBlocks);
    int64_t frame_blocks = std::max(info.get_info(BlocksPerFrame), info.get_info(LastFrameBlocks));
    if (total_blocks >= 0 && total_blocks < frame_blocks) frame_blocks = total_blocks;
    const int64_t level = info.get_info(CompressionLevel);
    const int64_t weight = level >= 5000 ? 8 : level >= 4000 ? 4 : level >= 3000 ? 2 : 1;
    return frame_blocks * weight <= kMaxFrameCost ? weight : 0;
}

void report_frames(const char* pass, const std::vector<FrameCheck>& frames) {
    std::fprintf(stderr, "  %s:", pass);
    for (const FrameCheck& f : frames) std::fprintf(stderr, " %d%s/%08x", f.frame, f.damaged ? "!" : "", f.check);
    std::fprintf(stderr, "\n");
}

void compare(const char* what, KernelTier tier, const Pass& reference, const Pass& pass) {
    if (pass.pcm == reference.pcm && pass.frames == reference.frames && pass.seek_result == reference.seek_result &&
        pass.last_result == reference.last_result && pass.end_block == reference.end_block) {
        return;
    }
    std::fprintf(stderr, "tier %s differs from scalar %s\n", kernel_tier_name(tier), what);
    std::fprintf(stderr, "  pcm bytes %zu, scalar %zu", pass.pcm.size(), reference.pcm.size());
    const auto mismatch = std::mismatch(pass.pcm.begin(), pass.pcm.end(), reference.pcm.begin(), reference.pcm.end());
    if (mismatch.first != pass.pcm.end() || mismatch.second != reference.pcm.end()) {
        std::fprintf(stderr, ", first difference at byte %td", mismatch.first - pass.pcm.begin());
    }
    std::fprintf(stderr, "\n  seek %d / %d, last result %d / %d, end block %lld / %lld\n", pass.seek_result,
                 reference.seek_result, pass.last_result, reference.last_result, static_cast<long long>(pass.end_block),
                 static_cast<long long>(reference.end_block));
    report_frames("frames", pass.frames);
    report_frames("scalar", reference.frames);
    std::abort();
}

// Bytes in front of the first frame: the headers and tables the mutator
// keeps. 0 when the input does not parse or has no frame behind them.
size_t header_bytes(const uint8_t* data, size_t size) {
    MemorySource source(data, size);
    int32_t error = 0;
    FileInfo info(error, &source);
    if (error != 0) return 0;
    const int64_t first = info.get_info(FrameByteOffset, 0);
    return first > 0 && static_cast<uint64_t>(first) < size ? static_cast<size_t>(first) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int64_t weight = block_weight(data, size);
    if (weight == 0) return 0;
    const Decode reference = decode_on(data, size, KernelTier::scalar, weight);
    for (const KernelTier tier : kKernelTiers) {
        if (tier == KernelTier::scalar || !kernel_tier_available(tier)) continue;
        const Decode decode = decode_on(data, size, tier, weight);
        compare("from the start", tier, reference.start, decode.start);
        compare("after the seek", tier, reference.after_seek, decode.after_seek);
    }
    return 0;
}

// One mutation in eight may change the headers too, so that the tables'
// odd values (short frames, frames out of order) still come up.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    size_t keep = seed % 8 == 0 ? 0 : header_bytes(data, size);
    if (keep >= max_size) keep = 0;
    return keep + LLVMFuzzerMutate(data + keep, size - keep, max_size - keep);
}
