/*
 * Seeks and reads in one step, judging the read by its byte count, not its result code.
 */
#include "source_reader.h"

namespace noxa_tool {

bool read_at(noxa_ape::ByteSource* source, int64_t offset, void* buffer, uint32_t count) {
    if (offset < 0 || source->seek(offset, 0) != 0) return false;
    uint32_t delivered = 0;
    source->read(buffer, count, &delivered);
    return delivered == count;
}

}  // namespace noxa_tool
