// Fuzz target: a decoder opened over arbitrary bytes, read to the end and
// repositioned a few times. Work per input is bounded so that a header that
// claims hours of audio cannot turn one input into a hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/decoder_factory.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "decode/ape_decoder.h"

using namespace noxa_ape;

namespace {

constexpr int32_t kChunkBlocks = 4096;
constexpr int64_t kMaxBlocksPerInput = 1 << 20;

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

    const int64_t align = decoder->get_info(BlockAlign);
    if (align <= 0 || align > 64) return 0;
    std::vector<uint8_t> buffer(static_cast<size_t>(align) * kChunkBlocks);

    int64_t budget = kMaxBlocksPerInput;
    budget -= drain(*decoder, buffer, budget);
    const int64_t total = decoder->get_info(DecoderTotalBlocks);
    for (int64_t target : {total / 2, int64_t{-5}, total - 1, total + 10, int64_t{1}}) {
        if (budget <= 0) break;
        (void)decoder->seek(static_cast<int32_t>(target));
        budget -= drain(*decoder, buffer, budget < kChunkBlocks * 4 ? budget : kChunkBlocks * 4);
    }
    for (int32_t key = 2000; key <= 2006; ++key) (void)decoder->get_info(key);
    return 0;
}
