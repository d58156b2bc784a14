#include "verify/frame_check.h"

#include <algorithm>

#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/parallel_decoder.h"

namespace noxa_ape {
namespace {

// The PCM of one piece, whatever the block size a header claims.
constexpr int64_t kPieceBytes = 1 << 20;

struct DamageRecorder final : FrameListener {
    std::vector<int32_t>* frames = nullptr;
    void frame_checked(int32_t frame, bool damaged) override {
        if (damaged) frames->push_back(frame);
    }
};

}  // namespace

FrameCheck check_frames(const SourceOpener& opener, const FrameCheckOptions& options) {
    FrameCheck check;
    ParallelDecoder::Options decoding;
    decoding.workers = options.workers;
    decoding.tier = options.tier;
    std::unique_ptr<ParallelDecoder> decoder = ParallelDecoder::open(opener, decoding, &check.open_code);
    if (!decoder) return check;
    check.opened = true;
    check.total_blocks = std::max<int64_t>(decoder->get_info(DecoderTotalBlocks), 0);
    check.frames = std::max<int64_t>(decoder->get_info(TotalFrames), 0);
    check.block_align = decoder->get_info(BlockAlign);
    if (check.block_align <= 0 || check.block_align > kPieceBytes) {
        check.unsupported_block_size = true;
        return check;
    }
    // Every damaged frame is named as its check is decided, in order, and
    // comes out as silence, so decoding goes on to the end of the file.
    DamageRecorder recorder;
    recorder.frames = &check.damaged_frames;
    decoder->set_frame_listener(&recorder);
    const auto piece = static_cast<int32_t>(kPieceBytes / check.block_align);
    while (check.blocks < check.total_blocks) {
        const uint8_t* data = nullptr;
        int32_t got = 0;
        const int32_t result = decoder->read_blocks(piece, &data, &got);
        check.blocks += std::max(got, 0);
        if (options.progress) options.progress(check.blocks, check.total_blocks);
        if (result != kSuccess && result != kDamagedFrame) {
            check.stop_code = result;
            break;
        }
        if (got <= 0) break;
    }
    decoder->set_frame_listener(nullptr);
    return check;
}

}  // namespace noxa_ape
