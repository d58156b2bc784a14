// Fuzz target: a decoder opened over arbitrary bytes, read to the end and
// repositioned a few times. Work per input is bounded so that a header that
// claims hours of audio cannot turn one input into a hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"

using namespace noxa_ape;

namespace {

constexpr int32_t kChunkBlocks = 4096;
// Every call decodes at least one whole frame before anything is checked,
// so each seek costs up to a frame too; two seeks keep an input under the
// fuzzer's time limit even for frames of 73,728 blocks.
constexpr int64_t kMaxBlocksPerInput = 1 << 16;
constexpr int64_t kMaxFrameCost = 1 << 16;

int64_t drain(ApeDecoder& decoder, std::vector<uint8_t>& buffer, int64_t budget) {
    int64_t delivered = 0;
    while (delivered < budget) {
        int32_t blocks = 0;
        int32_t result = decoder.get_data(buffer.data(), kChunkBlocks, &blocks);
        if (blocks <= 0 || result == -1) break;
        delivered += blocks;
    }
    return delivered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source(data, size);
    int32_t error = 0;
    std::unique_ptr<ApeDecoder> decoder = open_decoder(&source, &error);
    if (!decoder) return 0;

    for (int32_t key = 2000; key <= 2006; ++key) (void)decoder->get_info(key);

    // A frame is decoded whole before its check, so the cost of one call is
    // set by the header's frame length and the level's filter taps, not by
    // the input's size. Long frames are left to the seeds with short frames
    // the fuzz script generates; one second per input is the limit.
    const int64_t total_blocks = decoder->get_info(TotalBlocks);
    int64_t frame_blocks = std::max(decoder->get_info(BlocksPerFrame), decoder->get_info(LastFrameBlocks));
    if (total_blocks >= 0 && total_blocks < frame_blocks) frame_blocks = total_blocks;
    const int64_t level = decoder->get_info(CompressionLevel);
    const int64_t weight = level >= 5000 ? 24 : level >= 4000 ? 6 : 1;
    if (frame_blocks * weight > kMaxFrameCost) return 0;

    const int64_t align = decoder->get_info(BlockAlign);
    if (align <= 0 || align > 64) return 0;
    std::vector<uint8_t> buffer(static_cast<size_t>(align) * kChunkBlocks);

    int64_t budget = kMaxBlocksPerInput;
    budget -= drain(*decoder, buffer, budget);
    const int64_t total = decoder->get_info(DecoderTotalBlocks);
    for (int64_t target : {total / 2, total + 10}) {
        if (budget <= 0) break;
        (void)decoder->seek(static_cast<int32_t>(target));
        budget -= drain(*decoder, buffer, budget < kChunkBlocks * 4 ? budget : kChunkBlocks * 4);
    }
    return 0;
}
