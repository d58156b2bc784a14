/*
 * Serves many independent readers from one set of callbacks. A CallbackSource turns its own
 * position into an absolute offset for read_at, which holds the lock across both seek and read so
 * another thread cannot move the input between them. Seeking a source only changes its number; the
 * callbacks move at the next read.
 */
#include "library/callback_source.h"

#include <algorithm>
#include <climits>

#include "container/result_code.h"

namespace noxa_ape {

CallbackInput::CallbackInput(const noxa_ape_io& io, void* user) : io_(io), user_(user) {
    size_ = io_.size != nullptr ? io_.size(user_) : -1;
    if (size_ < 0) size_ = 0;  // the sources' way of saying unknown
}

int64_t CallbackInput::read_at(int64_t offset, void* buffer, uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (position_ != offset) {
        position_ = -1;
        if (io_.seek(user_, offset) != 0) return -1;
        position_ = offset;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // A callback may deliver less than asked before the end; only 0 ends.
    while (done < count) {
        const auto want = static_cast<int32_t>(std::min<uint32_t>(count - done, INT32_MAX));
        const int32_t got = io_.read(user_, out + done, want);
        if (got < 0 || got > want) {
            // After a bad count the callbacks' place is unknown, so the next read must seek first.
            // Bytes that already arrived are still returned, and the caller sees a short read.
            position_ = -1;
            return done > 0 ? done : -1;
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
        position_ += got;
    }
    return done;
}

int32_t CallbackSource::read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    const int64_t got = count > 0 ? input_->read_at(position_, buffer, count) : 0;
    const auto delivered = static_cast<uint32_t>(std::max<int64_t>(got, 0));
    position_ += delivered;
    if (bytes_read != nullptr) *bytes_read = delivered;
    return delivered == count ? kSuccess : kShortRead;
}

int32_t CallbackSource::seek(int64_t offset, int32_t origin) {
    int64_t target = 0;
    if (!seek_position(offset, origin, position_, size(), &target) || target < 0) return kFailure;
    position_ = target;
    return kSuccess;
}

}  // namespace noxa_ape
