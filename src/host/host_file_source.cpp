#include "host/host_file_source.h"

#include "container/result_code.h"

namespace noxa_ape {

int32_t HostFileSource::read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    uint32_t delivered = count == 0 ? 0 : host_.file_read(file_, buffer, count);
    // A host reports a failed read as all bits set; more bytes than asked can
    // only be such a failure, and must not be believed by the caller.
    if (delivered > count) delivered = 0;
    if (bytes_read) *bytes_read = delivered;
    return delivered < count ? kShortRead : kSuccess;
}

int32_t HostFileSource::seek(int64_t offset, int32_t origin) {
    // Origin 1 moves from the host's position, origin 2 counts back from its
    // length; the sums wrap in 64 bits rather than overflow.
    const auto step = static_cast<uint64_t>(offset);
    uint64_t target = step;
    if (origin == 1) {
        target = static_cast<uint64_t>(host_.file_position(file_, 0)) + step;
    } else if (origin == 2) {
        target = static_cast<uint64_t>(host_.file_position(file_, 2)) - step;
    }
    return host_.file_seek(file_, static_cast<int64_t>(target)) != 0 ? 0 : 1;
}

}  // namespace noxa_ape
