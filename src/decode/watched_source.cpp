#include "decode/watched_source.h"

#include <algorithm>

namespace noxa_ape {

int32_t WatchedSource::read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    const int64_t position = inner_->position();
    uint32_t got = 0;
    const int32_t result = inner_->read(buffer, count, &got);
    if (bytes_read != nullptr) *bytes_read = got;
    if (result != 0) {
        // Without a known size every short read may be the end of the data.
        const int64_t size = inner_->size();
        const int64_t present = size > 0 ? std::clamp<int64_t>(size - position, 0, count) : got;
        if (got < present) ++faults_;
    }
    return result;
}

}  // namespace noxa_ape
