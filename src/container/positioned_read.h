#pragma once
// Positioned reads over a ByteSource for the readers of what lies around the
// frames (the stored digest, the tags), with every offset worked out in 64
// bits first.
#include <cstdint>

#include "container/byte_source.h"

namespace noxa_ape {

// Reads exactly count bytes at offset; false when the source cannot get
// there or ends before count bytes arrived.
bool read_at(ByteSource* source, int64_t offset, void* buffer, uint32_t count);

}  // namespace noxa_ape
