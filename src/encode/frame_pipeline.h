#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "encode/encode_status.h"
#include "encode/frame_encoder.h"

namespace noxa_ape {

// Frames on their way from PCM to coded bytes, on worker threads or on the
// caller's. The caller fills the PCM of one frame at a time and submits it;
// frames come back in the order submitted. Frames are independent (each
// starts with fresh predictors and coder), so N workers encode N of them at
// once; at most threads + 1 frames are held, whatever the file's length.
// With one thread the caller's own thread encodes each frame as it is
// submitted.
class FramePipeline {
public:
    // Throws std::bad_alloc when the buffers cannot be had; a worker that
    // cannot be started leaves its frames to the others (or to the caller).
    FramePipeline(const EncodeFormat& format, int32_t level, int32_t version, KernelTier tier, int32_t threads,
                  int32_t blocks_per_frame);
    ~FramePipeline();

    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // True when a frame can be filled now; otherwise the oldest frame must
    // be taken first.
    bool can_fill() const;
    // The PCM buffer of the frame to fill (blocks_per_frame blocks).
    uint8_t* fill_buffer();
    // Sends the filled frame (blocks blocks) to be encoded.
    void submit(int32_t blocks);

    // True when a submitted frame has not been taken yet.
    bool has_pending() const { return !submitted_.empty(); }
    // Waits for the oldest submitted frame; its coded bytes, or null with
    // *status set when encoding it failed. Valid until release_oldest.
    const ByteBuffer* oldest(EncodeStatus* status);
    void release_oldest();

private:
    struct Slot {
        std::vector<uint8_t> pcm;
        ByteBuffer coded;
        int32_t blocks = 0;
        bool done = false;
        EncodeStatus status = EncodeStatus::ok;
    };

    void work(FrameEncoder& encoder);
    static void encode_slot(FrameEncoder& encoder, Slot& slot);

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Slot*> free_;
    std::deque<Slot*> submitted_;
    // Encoders: one per worker, or the caller's own when no worker runs.
    std::vector<std::unique_ptr<FrameEncoder>> encoders_;
    std::vector<std::thread> workers_;

    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable frame_done_;
    std::deque<Slot*> queue_;  // submitted, not yet taken by a worker
    bool stopping_ = false;
};

}  // namespace noxa_ape
