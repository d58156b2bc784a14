#include "container/shared_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "container/result_code.h"

namespace noxa_ape {

SharedFile::~SharedFile() { (void)close(descriptor_); }  // read only: nothing to lose

int32_t DescriptorSource::read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    while (delivered < count && position_ < file_->size()) {
        // A single pread may deliver less than asked (a large count on a
        // 32-bit system, a signal); the rest is asked for again.
        const auto left = static_cast<uint64_t>(file_->size() - position_);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count - delivered, left));
        const ssize_t got = pread(file_->descriptor(), out + delivered, want,
                                  static_cast<off_t>(file_->base() + position_));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) last_error_ = errno;
        if (got <= 0) break;
        delivered += static_cast<uint32_t>(got);
        position_ += got;
    }
    if (bytes_read) *bytes_read = delivered;
    return delivered == count ? kSuccess : kShortRead;
}

int32_t DescriptorSource::seek(int64_t offset, int32_t origin) {
    int64_t target = 0;
    if (!seek_position(offset, origin, position_, file_->size(), &target)) return kFailure;
    // Positions past the end are allowed, as for a file: reads there deliver
    // nothing.
    if (target < 0 || target > std::numeric_limits<off_t>::max() - file_->base()) return kFailure;
    position_ = target;
    return kSuccess;
}

}  // namespace noxa_ape
