/*
 * Seeks, then reads once, judging success by the bytes delivered.
 */
#include "container/positioned_read.h"

namespace noxa_ape {

bool read_at(ByteSource* source, int64_t offset, void* buffer, uint32_t count) {
    if (offset < 0 || source->seek(offset, 0) != 0) return false;
    // Zero start: a read that stores no count fails unless count is 0.
    uint32_t delivered = 0;
    source->read(buffer, count, &delivered);
    return delivered == count;
}

}  // namespace noxa_ape
