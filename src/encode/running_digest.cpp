/*
 * Feeds bytes in order to one MD5, either directly or through a bounded queue to a worker thread.
 * The caller fills queue_, the worker empties it and hands the used buffers back through spare_,
 * with one mutex and one condition variable serving both directions. md5_ itself is used without
 * the lock: by the worker while it runs, by the caller once it is joined.
 */
#include "running_digest.h"

#include <system_error>

namespace noxa_ape {
namespace {

// Pieces waiting at most: enough to ride out the digest thread's turns,
// few enough that memory stays that of a few frames.
constexpr size_t kQueuedPieces = 8;

}  // namespace

RunningDigest::RunningDigest(bool threaded) {
    if (!threaded) return;
    try {
        worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // Digested on the calling thread then.
    }
}

RunningDigest::~RunningDigest() { drain(); }

void RunningDigest::update(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    if (!worker_.joinable()) {
        md5_.update(bytes, count);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // The worker's notify after each piece ends this wait; update then copies unlocked, so
    // digesting can go on meanwhile.
    changed_.wait(lock, [this] { return queue_.size() < kQueuedPieces; });
    std::vector<uint8_t> piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    piece.assign(bytes, bytes + count);
    lock.lock();
    queue_.push_back(std::move(piece));
    changed_.notify_all();
}

void RunningDigest::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Empty here means stopping_ is set, so pieces queued before drain are still digested.
        if (queue_.empty()) return;
        std::vector<uint8_t> piece = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        md5_.update(piece.data(), piece.size());
        lock.lock();
        spare_.push_back(std::move(piece));
        changed_.notify_all();
    }
}

void RunningDigest::drain() {
    // A second drain, as from the destructor after finish, returns here.
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

Md5Digest RunningDigest::finish(const uint8_t* last, size_t last_count) {
    drain();
    md5_.update(last, last_count);
    return md5_.finish();
}

}  // namespace noxa_ape
