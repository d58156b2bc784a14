/*
 * Collects small appends in a buffer, writes them to a descriptor it is given, and patches earlier
 * bytes in place. The first failure sticks in error_, and append, flush and overwrite refuse from
 * then on.
 */
#include "encode/file_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "container/file_beside.h"

namespace noxa_tool {
namespace {

constexpr size_t kBufferBytes = 1 << 20;

}  // namespace

FileSink::FileSink(int descriptor) : descriptor_(descriptor) { buffer_.reserve(kBufferBytes); }

bool FileSink::fail(int error) {
    // EIO stands in for an errno of 0, since an error_ of 0 means that nothing has failed.
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    return false;
}

bool FileSink::write_at(const uint8_t* bytes, size_t count, const uint64_t* offset) {
    if (!noxa_ape::write_fully(descriptor_, bytes, count, offset)) return fail(errno);
    if (offset == nullptr) written_ += count;
    return true;
}

bool FileSink::flush() {
    if (error_ != 0) return false;
    if (buffer_.empty()) return true;
    const bool written = write_at(buffer_.data(), buffer_.size(), nullptr);
    buffer_.clear();
    return written;
}

bool FileSink::append(const uint8_t* bytes, size_t count) {
    if (error_ != 0) return false;
    // With 1048000 bytes buffered 576 still fit; 600 more flush the buffer first, and 1 MiB or
    // more then bypasses it.
    if (count > kBufferBytes - buffer_.size()) {
        if (!flush()) return false;
        if (count >= kBufferBytes) return write_at(bytes, count, nullptr);
    }
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return true;
}

bool FileSink::overwrite(uint64_t offset, const uint8_t* bytes, size_t count) {
    // Flushed first, so that written_ covers everything appended and the range check below counts
    // it.
    if (!flush()) return false;
    if (offset > written_ || count > written_ - offset ||
        offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        return fail(EINVAL);
    }
    return write_at(bytes, count, &offset);
}

}  // namespace noxa_tool
