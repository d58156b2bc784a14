#include "source_reader.h"

#include <limits>

namespace noxa_tool {

bool read_at(noxa_ape::ByteSource* source, int64_t offset, void* buffer, uint32_t count) {
    // The source's seek takes a 32-bit offset; anything beyond cannot be
    // reached and counts as missing rather than wrapping to another place.
    if (offset < 0 || offset > std::numeric_limits<int32_t>::max()) return false;
    if (source->seek(static_cast<int32_t>(offset), 0) != 0) return false;
    uint32_t delivered = 0;
    source->read(buffer, count, &delivered);
    return delivered == count;
}

}  // namespace noxa_tool
