#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "decode/ape_decoder.h"
#include "decode/block_range.h"
#include "decode/frame_cursor.h"
#include "decode/frame_plan.h"
#include "decode/frame_workers.h"
#include "predict/kernels/filter_kernels.h"

namespace noxa_ape {

// A decoder of one file that decodes its frames on several threads at once,
// each worker with a source and decoder of its own, and hands the blocks out
// strictly in order through the ApeDecoder interface, so that a caller
// written for the sequential decoder can switch to it. Frames are
// independent (each starts at its seek-table position with fresh predictors,
// filters and coder state), which is what makes a seek cost one frame; the
// reader thread takes a worker's frame only where decoding in one pass would
// have started that frame at the same bit, and decodes the frame itself in
// order wherever it would not (a damaged seek table), where a worker met a
// failing read or could not decode at all. PCM, damaged frames and their
// numbers are therefore the same for any number of workers.
//
// Damaged frames of either generation come out as silence and reach the
// frame listener, in order, on the reader's thread. Files of versions before
// 3900 are decoded in order: their Rice-coded frames are read through a
// buffer that a frame's room check refills or not depending on where the
// previous frame left it, so a damaged frame can decode differently there
// than from its table position. So are frames of an unknown legacy level and
// versions 3891 to 3899, which reuse what the frame before left in the
// channel arrays.
class ParallelDecoder final : public ApeDecoder {
public:
    struct Options {
        int32_t workers = 1;        // threads decoding frames; 1 or less: in order on the caller's thread
        int32_t start_block = -1;   // the range, as for the decoders: -1 for the file's first block
        int32_t finish_block = -1;  // and its end
        std::optional<KernelTier> tier;
        // Frame buffers in flight; 0: twice the workers, fewer for long
        // frames: beyond one per worker, two or as many as 16 MB hold.
        int32_t frames_in_flight = 0;
        ThreadStarter start_thread;  // empty: std::thread
    };

    // Opens the file through opener on the calling thread (the reader's own
    // source and decoder) and, once data is asked for, starts the workers,
    // each opening the file again. Null with *error_out set as for
    // open_decoder, or -1 when no source opens.
    static std::unique_ptr<ParallelDecoder> open(SourceOpener opener, const Options& options, int32_t* error_out);
    // Stops the workers after their current frame and joins them.
    ~ParallelDecoder() override;

    // Returns 0, 1009 when blocks of a damaged frame were delivered, or the
    // decoder's code when decoding could not go on (blocks before it are
    // delivered; the stream ends there).
    int32_t get_data(void* destination, int32_t blocks, int32_t* blocks_out) override;
    // Restarts decoding at range block `block` (clamped into the range).
    int32_t seek(int32_t block) override;
    int64_t get_info(int32_t key, int64_t parameter1 = 0, int64_t parameter2 = 0) override;

    // The next blocks without copying: *data points at up to max_blocks
    // blocks of one frame, valid until the next call of any operation.
    // Returns as get_data; *blocks is 0 at the end.
    int32_t read_blocks(int32_t max_blocks, const uint8_t** data, int32_t* blocks);

    // Threads decoding frames now; 0 when frames are decoded in order on the
    // reader's thread.
    int32_t worker_threads() const { return workers_ ? workers_->threads() : 0; }
    // Whether frames of this file can be decoded apart.
    static bool frames_split(InfoSource& info);

private:
    ParallelDecoder() = default;
    void plan_geometry();
    void restart(int64_t first_block);
    void start_workers();
    // Moves to the next frame; false at the end of the range or after a failure.
    bool next_frame();
    FrameResult decode_in_order(int64_t frame, uint8_t* destination);
    void release_frame();

    SourceOpener opener_;
    Options options_;
    std::unique_ptr<FrameCursor> primary_;  // the reader's own source and decoder
    BlockRange range_;
    FramePlan plan_;
    int32_t block_align_ = 0;
    int64_t frame_bytes_ = 0;
    bool split_ = false;
    bool started_ = false;

    std::unique_ptr<FrameWorkers> workers_;
    std::unique_ptr<uint8_t[]> own_frame_;  // in-order decoding's frame buffer

    // The frame being delivered, by index from the plan's first frame.
    int64_t index_ = -1;
    bool holding_slot_ = false;
    const uint8_t* frame_pcm_ = nullptr;
    int32_t frame_blocks_ = 0;
    int32_t delivered_in_frame_ = 0;
    FrameResult previous_;  // the last frame handed out
    bool ended_ = false;
    int32_t failure_ = 0;  // the code that ended decoding early
    int64_t current_block_ = 0;
};

}  // namespace noxa_ape
