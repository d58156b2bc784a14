// Fuzz target: arbitrary bytes handed to the add-on as a memory file through
// the stand-in host, the way an application plays them: a stream created in
// 16-bit, 8-bit and float output, pulled, repositioned and asked its length.
// Work per input is bounded the same way as in the decoder target.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "noxa/noxa_standin.h"

namespace {

// A read that finds the decoder's ring empty decodes until the ring is full
// again (a frame plus 4,096 blocks, whatever the request), and so does the
// first read after a seek: an input costs about five such fills plus what is
// pulled. With fills of this weighted length that stays well inside the
// per-input time limit.
constexpr int64_t kMaxFillCost = 3 << 13;
constexpr int64_t kRingSlackBlocks = 4096;
// Weighted blocks pulled per input over the three passes.
constexpr int64_t kPullCost = 1 << 16;

uint32_t plugin() {
    static const uint32_t handle = NOXAS_PluginLoad(NOXA_PLUGIN_PATH);
    return handle;
}

// What the header the add-on will read says about the cost of decoding.
struct Cost {
    bool parsed = false;
    int64_t fill = 0;    // one fill of the ring, weighted by the level's filter taps
    int64_t weight = 1;  // per block
    int64_t channels = 0;
};

Cost decoding_cost(const uint8_t* data, size_t size) {
    Cost cost;
    noxa_ape::MemorySource source(data, size);
    int32_t error = 0;
    noxa_ape::FileInfo info(error, &source);
    if (error != 0) return cost;
    const int64_t total_blocks = info.get_info(noxa_ape::TotalBlocks);
    int64_t blocks = std::max(info.get_info(noxa_ape::BlocksPerFrame), info.get_info(noxa_ape::LastFrameBlocks));
    const int64_t level = info.get_info(noxa_ape::CompressionLevel);
    cost.parsed = true;
    cost.weight = level >= 5000 ? 24 : level >= 4000 ? 6 : 1;
    int64_t fill = blocks + kRingSlackBlocks;
    if (total_blocks >= 0 && total_blocks < fill) fill = total_blocks;
    cost.fill = fill * cost.weight;
    cost.channels = info.get_info(noxa_ape::Channels);
    return cost;
}

// Pulls up to budget bytes in reads of chunk bytes; stops at the stream's end.
void pull(uint32_t stream, std::vector<uint8_t>& buffer, uint32_t chunk, uint64_t budget) {
    for (uint64_t taken = 0; taken < budget;) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk, budget - taken));
        const uint32_t result = NOXAS_StreamRead(stream, buffer.data(), want);
        if (result == 0xFFFFFFFFu) return;
        const uint32_t bytes = result & ~NOXAS_STREAM_ENDED;
        if ((result & NOXAS_STREAM_ENDED) || bytes == 0) return;
        taken += bytes;
    }
}

struct Pass {
    uint32_t flags;
    uint32_t output_bytes;       // per sample
    int64_t share;               // of kPullCost, in quarters
    std::vector<int64_t> seeks;  // positions in thousandths of the length; 1000 is refused
};

void play(const uint8_t* data, size_t size, const Pass& pass, uint32_t chunk, const Cost& cost, bool decode) {
    const uint32_t stream = NOXAS_StreamCreateFile(1, data, 0, size, pass.flags);
    if (!stream) return;
    NoxasStreamInfo info;
    (void)NOXAS_StreamGetInfo(stream, &info);
    const uint64_t length = NOXAS_StreamGetLength(stream, NOXAS_POS_BYTE);
    (void)NOXAS_StreamGetLength(stream, 1);
    if (decode) {
        std::vector<uint8_t> buffer(chunk);
        const int64_t blocks = kPullCost * pass.share / 4 / cost.weight;
        pull(stream, buffer, chunk,
             uint64_t(blocks) * uint64_t(std::max<int64_t>(cost.channels, 1)) * pass.output_bytes);
        if (length != ~0ull) {
            for (int64_t per_mille : pass.seeks) {
                // Odd byte positions: not a whole block, not a whole sample.
                uint64_t position = length / 1000 * uint64_t(per_mille);
                if (per_mille < 1000) position |= 1;
                if (per_mille == 1000) position = length;
                uint64_t reached = 0;
                if (NOXAS_StreamSetPosition(stream, position, NOXAS_POS_BYTE, &reached))
                    pull(stream, buffer, chunk, chunk * 2);
            }
        }
    }
    NOXAS_StreamFree(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!plugin() || size == 0) return 0;
    const Cost cost = decoding_cost(data, size);
    const bool decode = cost.parsed && cost.fill <= kMaxFillCost;
    // Read sizes that are not multiples of a block (or of an output sample)
    // reach the partial-delivery paths of the sample callback; they are not
    // tiny, so that the calls themselves do not dominate the work.
    const uint32_t chunk = 61 + (uint32_t(data[size - 1]) * 131u) % 8131u;
    const Pass passes[] = {{0, 2, 2, {500, 1000}}, {NOXAS_SAMPLE_8BITS, 1, 1, {997}}, {NOXAS_SAMPLE_FLOAT, 4, 1, {}}};
    for (const Pass& pass : passes) play(data, size, pass, chunk, cost, decode);
    return 0;
}
