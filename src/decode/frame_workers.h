#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "decode/frame_cursor.h"
#include "decode/frame_plan.h"

namespace noxa_ape {

// Starts a thread running the given work; throws std::system_error (or
// std::bad_alloc) when it cannot, as std::thread does.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// Worker threads that decode the frames of a plan, each frame from its
// seek-table position with the worker's own source and decoder, into a ring
// of frame buffers (slots). Frame i of the plan goes to slot i mod slots, and
// is only begun once the frame before it in that slot has been released, so
// memory stays at the slots' and the workers' own, whatever the file's
// length. The frames are taken in order, so the one the reader waits for is
// always begun before any later one: no worker can wait on another.
class FrameWorkers {
public:
    struct Slot {
        std::unique_ptr<uint8_t[]> pcm;
        FrameResult result;
        int64_t index = -1;  // the plan's frame index held, once ready
    };

    // Allocates up to `slots` frame buffers of frame_bytes (fewer when
    // memory runs short) and starts up to `threads` workers, no more than
    // there are buffers (fewer when a thread cannot be started).
    FrameWorkers(SourceOpener opener, std::optional<KernelTier> tier, const FramePlan& plan, int64_t frame_bytes,
                 int32_t threads, int32_t slots, const ThreadStarter& start_thread);
    // Stops the workers after the frame each is decoding and joins them.
    ~FrameWorkers();

    FrameWorkers(const FrameWorkers&) = delete;
    FrameWorkers& operator=(const FrameWorkers&) = delete;

    int32_t threads() const { return static_cast<int32_t>(threads_.size()); }
    int32_t slots() const { return static_cast<int32_t>(slots_.size()); }

    // Waits until frame index (counted from the plan's first frame) is
    // decoded and returns its slot with decoded true; or, once no worker is
    // left to decode it, returns the slot, free for the caller, with decoded
    // false. The slot stays the caller's until release(index).
    Slot& wait(int64_t index, bool* decoded);
    void release(int64_t index);

private:
    void work();
    // The next frame index to decode, or none once stopped or past the end.
    std::optional<int64_t> claim();
    void publish(int64_t index, const FrameResult& result);

    const SourceOpener opener_;
    const std::optional<KernelTier> tier_;
    const FramePlan plan_;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    std::condition_variable work_ready_;   // a slot was released, or stop
    std::condition_variable frame_ready_;  // a frame was decoded, or a worker left
    int64_t next_ = 0;                     // the next frame index to claim
    int64_t released_ = 0;                 // frame indices below this have left their slots
    int32_t running_ = 0;                  // workers that may still claim frames
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace noxa_ape
