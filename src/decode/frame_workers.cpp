#include "decode/frame_workers.h"

#include <new>

namespace noxa_ape {

FrameWorkers::FrameWorkers(SourceOpener opener, std::optional<KernelTier> tier, const FramePlan& plan,
                           int64_t frame_bytes, int32_t threads, int32_t slots, const ThreadStarter& start_thread)
    : opener_(std::move(opener)), tier_(tier), plan_(plan) {
    slots_.reserve(static_cast<size_t>(slots));
    for (int32_t i = 0; i < slots; ++i) {
        Slot slot;
        slot.pcm.reset(new (std::nothrow) uint8_t[static_cast<size_t>(frame_bytes)]);
        if (!slot.pcm) break;
        slots_.push_back(std::move(slot));
    }
    const int32_t wanted = std::min(threads, this->slots());
    threads_.reserve(static_cast<size_t>(wanted));
    for (int32_t i = 0; i < wanted; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
        }
        try {
            threads_.push_back(start_thread([this] { work(); }));
        } catch (...) {
            // Fewer workers than asked for; the reader decodes whatever none
            // of them takes.
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
            break;
        }
    }
}

FrameWorkers::~FrameWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::optional<int64_t> FrameWorkers::claim() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t count = plan_.frame_count();
    work_ready_.wait(lock, [&] { return stop_ || next_ >= count || next_ < released_ + slots(); });
    if (stop_ || next_ >= count) return std::nullopt;
    return next_++;
}

void FrameWorkers::publish(int64_t index, const FrameResult& result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = slots_[static_cast<size_t>(index % slots())];
        slot.result = result;
        slot.index = index;
    }
    frame_ready_.notify_all();
}

void FrameWorkers::work() {
    try {
        int32_t error = 0;
        std::unique_ptr<FrameCursor> cursor = FrameCursor::open(opener_, tier_, &error);
        while (cursor) {
            const std::optional<int64_t> index = claim();
            if (!index) break;
            Slot& slot = slots_[static_cast<size_t>(*index % slots())];
            const FrameResult result = cursor->decode(plan_, plan_.first_frame() + *index, true, slot.pcm.get());
            publish(*index, result);
            // A decoder that failed, or a source that did, may be left in any
            // state: the next frame gets fresh ones.
            if (result.error != 0 || result.read_fault) {
                cursor.reset();
                cursor = FrameCursor::open(opener_, tier_, &error);
            }
        }
    } catch (...) {
        // Only the locks can throw here, and never between a claim and its
        // publication; the worker just leaves.
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
    }
    frame_ready_.notify_all();
}

FrameWorkers::Slot& FrameWorkers::wait(int64_t index, bool* decoded) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[static_cast<size_t>(index % slots())];
    // Once every worker has left, all they decoded is published: whatever
    // is missing is the reader's to decode.
    frame_ready_.wait(lock, [&] { return slot.index == index || running_ == 0; });
    *decoded = slot.index == index;
    return slot;
}

void FrameWorkers::release(int64_t index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = index + 1;
    }
    work_ready_.notify_all();
}

}  // namespace noxa_ape
