/*
 * Moves a fixed set of slots round a loop: free_, filled by the caller, then submitted_ in frame
 * order, and back to free_ once taken. With workers, a slot also passes through queue_, from which
 * an idle worker picks it. The mutex covers queue_, stopping_ and the done flag that workers set;
 * free_ and submitted_ belong to the calling thread alone and are used without it.
 */
#include "frame_pipeline.h"

#include <new>
#include <system_error>

namespace noxa_ape {

FramePipeline::FramePipeline(const EncodeFormat& format, int32_t level, int32_t version, KernelTier tier,
                             int32_t threads, int32_t blocks_per_frame) {
    const size_t frame_bytes = static_cast<size_t>(blocks_per_frame) * static_cast<size_t>(format.block_align());
    // One slot more than workers: with 4 threads, 4 frames can be encoding while the caller fills
    // a fifth.
    const int32_t slots = threads > 1 ? threads + 1 : 1;
    for (int32_t i = 0; i < slots; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->pcm.resize(frame_bytes);
        free_.push_back(slot.get());
        slots_.push_back(std::move(slot));
    }
    const int32_t encoders = threads > 1 ? threads : 1;
    for (int32_t i = 0; i < encoders; ++i) {
        encoders_.push_back(std::make_unique<FrameEncoder>(format, level, version, tier));
    }
    if (threads <= 1) return;
    for (auto& encoder : encoders_) {
        try {
            workers_.emplace_back([this, &encoder] { work(*encoder); });
        } catch (const std::system_error&) {
            // Fewer workers then; with none, the caller encodes.
            break;
        }
    }
}

FramePipeline::~FramePipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, or a worker between testing the condition and going to sleep could
        // miss the wake-up, and join would hang.
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool FramePipeline::can_fill() const { return !free_.empty(); }

uint8_t* FramePipeline::fill_buffer() { return free_.back()->pcm.data(); }

void FramePipeline::encode_slot(FrameEncoder& encoder, Slot& slot) {
    slot.coded.clear();
    // An exception leaving a worker thread would end the process, so it becomes the slot's status,
    // which oldest hands to the caller.
    try {
        encoder.encode(slot.pcm.data(), slot.blocks, &slot.coded);
        slot.status = EncodeStatus::ok;
    } catch (const std::bad_alloc&) {
        slot.status = EncodeStatus::out_of_memory;
    } catch (...) {
        slot.status = EncodeStatus::bad_argument;
    }
}

void FramePipeline::submit(int32_t blocks) {
    // The slot whose buffer fill_buffer gave out, provided release_oldest has not run in between
    // and put another at the back.
    Slot* slot = free_.back();
    free_.pop_back();
    slot->blocks = blocks;
    slot->done = false;
    submitted_.push_back(slot);
    if (workers_.empty()) {
        encode_slot(*encoders_.front(), *slot);
        slot->done = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(slot);
    }
    work_ready_.notify_one();
}

void FramePipeline::work(FrameEncoder& encoder) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Stopping ends a worker only once the queue is drained, so frames already submitted are
        // still encoded.
        if (queue_.empty()) return;
        Slot* slot = queue_.front();
        queue_.pop_front();
        lock.unlock();
        encode_slot(encoder, *slot);
        lock.lock();
        slot->done = true;
        frame_done_.notify_all();
    }
}

const ByteBuffer* FramePipeline::oldest(EncodeStatus* status) {
    Slot* slot = submitted_.front();
    if (!workers_.empty()) {
        std::unique_lock<std::mutex> lock(mutex_);
        frame_done_.wait(lock, [slot] { return slot->done; });
    }
    *status = slot->status;
    return slot->status == EncodeStatus::ok ? &slot->coded : nullptr;
}

void FramePipeline::release_oldest() {
    free_.push_back(submitted_.front());
    submitted_.pop_front();
}

}  // namespace noxa_ape
