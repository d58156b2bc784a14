/*
 * Serves reads and seeks from a byte array through one cursor, position_, which moves only by the
 * bytes delivered or by a successful seek.
 */
#include "container/memory_source.h"

#include <algorithm>
#include <cstring>

#include "container/result_code.h"

namespace noxa_ape {

// data_ and length_ must be taken from owned_ after the move, which relies on owned_ being
// declared first in the class.
MemorySource::MemorySource(std::vector<uint8_t> bytes)
    : owned_(std::move(bytes)), data_(owned_.data()), length_(owned_.size()) {}

MemorySource::MemorySource(const uint8_t* data, size_t length) : data_(data), length_(data ? length : 0) {}

int32_t MemorySource::read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    ++read_calls_;
    int64_t end = static_cast<int64_t>(length_);
    if (fail_offset_ >= 0) end = std::min(end, fail_offset_);
    int64_t available = std::max<int64_t>(0, end - position_);
    // With 100 bytes, position 90 and a count of 20, this delivers 10 and the call answers
    // kShortRead; a fail offset of 95 cuts that to 5.
    uint32_t delivered = static_cast<uint32_t>(std::min<int64_t>(available, count));
    if (delivered > 0) {
        std::memcpy(buffer, data_ + position_, delivered);
        position_ += delivered;
    }
    if (bytes_read) *bytes_read = delivered;
    return delivered == count ? kSuccess : kShortRead;
}

int32_t MemorySource::seek(int64_t offset, int32_t origin) {
    int64_t target = 0;
    if (!seek_position(offset, origin, position_, static_cast<int64_t>(length_), &target)) return kFailure;
    // Positions past the end are allowed (reads there deliver nothing);
    // positions before the start are not.
    if (target < 0) return kFailure;
    position_ = target;
    return kSuccess;
}

}  // namespace noxa_ape
