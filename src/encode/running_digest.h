#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "container/md5.h"

namespace noxa_ape {

// The MD5 of a file's bytes as they are written, in order. With a thread of
// its own (when the frames are encoded on several), the digest runs beside
// the writing instead of in its path: the writing thread only copies each
// piece into a queue of a few pieces, which the digest thread works
// through. Without, it digests each piece at once.
class RunningDigest {
public:
    // Throws std::bad_alloc; a thread that cannot be started leaves the
    // digest to the calling thread.
    explicit RunningDigest(bool threaded);
    ~RunningDigest();

    RunningDigest(const RunningDigest&) = delete;
    RunningDigest& operator=(const RunningDigest&) = delete;

    void update(const uint8_t* bytes, size_t count);
    // The digest so far with the last pieces added, once every queued piece
    // is digested; the object is then spent.
    Md5Digest finish(const uint8_t* last, size_t last_count);

private:
    void work();
    void drain();

    Md5 md5_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> queue_;
    std::vector<std::vector<uint8_t>> spare_;
    bool stopping_ = false;
};

}  // namespace noxa_ape
